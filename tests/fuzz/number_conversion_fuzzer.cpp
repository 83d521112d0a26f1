// SPDX-License-Identifier: MIT
// The platform's number conversions against independent oracles. Text to
// number: a text is a number exactly when a regular expression of the
// documented grammar and the exponent rule say so and its value is within
// the extended range; the value is what strtold makes of it in the "C"
// locale. Number to text: the digits are glibc's exact expansion rounded to
// 15 places half away from zero, in the documented notation; the text reads
// back, and through a double it gives the same text again.
//
// Input: the first byte is the decimal separator ("." when the settings
// refuse it); then either the text to read (a short string), or '#' and
// the eight bytes of a double to write.
#include <algorithm>
#include <array>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale.h>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/convert.h"
#include "platform/exceptions.h"
#include "platform/format_settings.h"

namespace {

void Require(bool condition, const char* what, std::string_view text) {
    if (condition) return;
    std::fprintf(stderr, "number conversion fuzzer: %s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    __builtin_trap();
}

locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// What the grammar allows, as a regular expression: blanks, a sign, digits
// with at most one separator, an exponent whose digits may be missing.
bool HasNumberForm(const std::string& text, char separator, std::smatch& parts) {
    static std::array<std::optional<std::regex>, 128> forms;  // by separator, made once
    std::optional<std::regex>& form = forms[static_cast<unsigned char>(separator) & 0x7F];
    if (!form) {
        const std::string literal = std::isalnum(static_cast<unsigned char>(separator)) ? std::string(1, separator)
                                                                                        : std::string("\\") + separator;
        form.emplace("^ *([+-]?)([0-9]*)(" + literal + "?)([0-9]*)(?:[eE]([+-]?)([0-9]*))? *$");
    }
    return std::regex_match(text, parts, *form) && (parts[2].length() > 0 || parts[3].length() > 0 || parts[4].length() > 0);
}

// The exponent's digits are read while the value so far is below 500: the
// text is refused when a digit follows a prefix worth 500 or more.
bool ExponentDigitsAllowed(const std::string& digits) {
    const std::string significant = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    if (significant.size() >= 5) return false;
    return significant.size() < 4 || significant.substr(0, 3) < "500";
}

void CheckReading(const ShortString& input, char separator) {
    const std::string text = input.Str().substr(0, 63);
    std::smatch parts;
    bool number = HasNumberForm(text, separator, parts) && ExponentDigitsAllowed(parts[6].str());
    long double expected = 0;
    if (number) {
        const std::string integer = parts[2].length() > 0 ? parts[2].str() : "0";
        const std::string exponent = parts[6].length() > 0 ? parts[6].str() : "0";
        const std::string c_text = parts[1].str() + integer + "." + parts[4].str() + "e" + parts[5].str() + exponent;
        char* end = nullptr;
        expected = strtold_l(c_text.c_str(), &end, CLocale());
        Require(*end == '\0', "the oracle's own text was not read whole", c_text);
        number = !std::isinf(expected);
    }
    const std::optional<long double> value = TryStrToFloat(input);
    Require(value.has_value() == number, number ? "a number was refused" : "a non-number was accepted", input.Str());
    if (number) Require(std::memcmp(&*value, &expected, 10) == 0, "a number read with another value", input.Str());
    try {
        const long double raised = StrToFloat(input);
        Require(number && std::memcmp(&raised, &expected, 10) == 0, "StrToFloat differs from TryStrToFloat", input.Str());
    } catch (const EConvertError& e) {
        Require(!number, "StrToFloat refused a number", input.Str());
        const ShortString message = ShortString("'") + input + "' is not a valid floating point value";
        Require(e.Message() == message, "the conversion error's message", e.Message().Str());
    }
}

// The 15 significant digits of |value| rounded half away from zero, without
// trailing zeros, and the exponent e of 0.d1d2... x 10^e, from glibc's exact
// expansion.
std::pair<std::string, int> OracleDigits(double value) {
    char exact[1100];
    std::snprintf(exact, sizeof exact, "%.800e", std::fabs(value));
    std::string digits = std::string(1, exact[0]) + std::string(exact + 2, 800);
    int exponent = std::atoi(std::strchr(exact, 'e') + 1) + 1;
    const bool up = digits[15] >= '5';
    digits.resize(15);
    if (up) {
        int i = 14;
        for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
        if (i < 0) {
            digits = "1" + digits.substr(0, 14);
            ++exponent;
        } else {
            ++digits[i];
        }
    }
    digits.erase(digits.find_last_not_of('0') + 1);
    return {digits, exponent};
}

void CheckWriting(double value, char separator) {
    const std::string text = FloatToStr(value).Str();
    if (!std::isfinite(value)) {
        Require(text == (std::isnan(value) ? "NAN" : value < 0 ? "-INF" : "INF"), "infinity or NaN", text);
        return;
    }
    if (value == 0) {
        Require(text == "0", "zero", text);
        return;
    }
    const auto [digits, exponent] = OracleDigits(value);
    std::string expected = std::signbit(value) ? "-" : "";
    if (exponent >= -3 && exponent <= 15) {
        if (exponent <= 0) {
            expected += "0" + std::string(1, separator) + std::string(static_cast<std::size_t>(-exponent), '0') + digits;
        } else if (digits.size() <= static_cast<std::size_t>(exponent)) {
            expected += digits + std::string(static_cast<std::size_t>(exponent) - digits.size(), '0');
        } else {
            expected += digits.substr(0, exponent) + separator + digits.substr(exponent);
        }
    } else {
        expected += digits.substr(0, 1) + (digits.size() > 1 ? separator + digits.substr(1) : "") + "E" +
                    std::to_string(exponent - 1);
    }
    Require(text == expected, ("written otherwise than " + expected).c_str(), text);

    // Whatever is written reads back, and through a double gives itself.
    const std::optional<long double> read = TryStrToFloat(ShortString(text));
    Require(read.has_value(), "a written number does not read back", text);
    if (std::fabs(*read) > std::numeric_limits<double>::max()) return;  // rounded past the largest double
    Require(FloatToStr(ExtendedToDouble(*read)).Str() == text, "a written number changes when read and written", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // Any separator the settings take; "." for a byte they refuse.
    const char separator = SetDecimalSeparator(static_cast<char>(data[0])) ? static_cast<char>(data[0]) : '.';
    if (!SetDecimalSeparator(separator)) __builtin_trap();
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (rest.size() == 9 && rest[0] == '#') {
        double value;
        std::memcpy(&value, rest.data() + 1, sizeof value);
        CheckWriting(value, separator);
    } else {
        CheckReading(ShortString(rest), separator);
    }
    return 0;
}
