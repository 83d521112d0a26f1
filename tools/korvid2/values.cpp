// SPDX-License-Identifier: MIT
#include "values.h"

#include <charconv>

#include "korvid2/numbers.h"

namespace cli {

// Turns text into a finite double or a phrase saying why not, and a double back into text with
// std::to_chars, which ignores the locale.
ParsedValue ParseValue(std::string_view text) {
    if (text.empty()) return {false, 0.0, "is empty"};
    double value = 0.0;
    switch (korvid2::ParseNumber(text, value)) {
        case korvid2::NumberStatus::Ok: return {true, value, ""};
        case korvid2::NumberStatus::NotFinite: return {false, 0.0, "is not a finite number"};
        case korvid2::NumberStatus::NotANumber: break;
    }
    return {false, 0.0, "is not a number"};
}

void AppendValue(std::string& out, double value) {
    // The longest shortest-form double, such as -2.2250738585072014e-308, has 24 characters, so 32
    // suffice.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string FormatValue(double value) {
    std::string text;
    AppendValue(text, value);
    return text;
}

}  // namespace cli
