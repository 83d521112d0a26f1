// Input values and output text, independent of the process locale.
#pragma once

#include <string>
#include <string_view>

namespace cli {

struct ParsedValue {
    bool ok = false;
    double value = 0.0;
    const char* problem = "";  // when !ok: "is not a number", "is out of range", ...
};

// A decimal number as std::from_chars reads it ("1", "-0.5", "2.5e-3"),
// optionally with one leading "+"; the whole text must be the number.
// NaN, infinities and values beyond a double's range are refused.
ParsedValue ParseValue(std::string_view text);

// The shortest text that reads back to exactly `value`.
std::string FormatValue(double value);
void AppendValue(std::string& out, double value);

}  // namespace cli
