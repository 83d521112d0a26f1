/*
 * Converts between text and doubles through the charconv functions. A finite value printed by
 * AppendValue parses back to the same double in ParseValue.
 */
#include "numbers.h"

#include <charconv>
#include <cmath>

namespace cli {

ParsedValue ParseValue(std::string_view text) {
    // std::from_chars accepts no leading plus, so one is dropped here. "+-1", "++1" and a lone "+"
    // keep theirs and fail as not a number.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    if (text.empty()) return {false, 0.0, "is empty"};
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) return {false, 0.0, "is out of range"};
    if (error != std::errc{} || stop != end) return {false, 0.0, "is not a number"};
    if (!std::isfinite(value)) return {false, 0.0, "is not a finite number"};
    return {true, value, ""};
}

void AppendValue(std::string& out, double value) {
    // The longest shortest form has 24 characters, such as -2.2250738585072014e-308, so to_chars
    // cannot run out of room.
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
