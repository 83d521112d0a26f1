// SPDX-License-Identifier: MIT
// Input values and output text, independent of the process locale. Values
// are read by the runtime's own number reader, exactly as a .def file's.
#pragma once

#include <string>
#include <string_view>

namespace cli {

struct ParsedValue {
    bool ok = false;
    double value = 0.0;
    const char* problem = "";  // when !ok: "is empty", "is not a number", "is not a finite number"
};

// The whole text as one number: "1", "-0.5", ".5", "2.5e-3". NaN,
// infinities and values beyond a double's range are refused; values too
// small for one read as zero of the same sign.
ParsedValue ParseValue(std::string_view text);

// The shortest text that reads back to exactly `value`.
std::string FormatValue(double value);
void AppendValue(std::string& out, double value);

}  // namespace cli
