// SPDX-License-Identifier: MIT
#include "platform/convert.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/format_settings.h"

namespace {

// Any decimal of up to 15 significant digits survives the trip through a double, so 0.1 prints as
// 0.1 and not with the tail of its binary value.
constexpr int kSignificantDigits = 15;
// Enough fraction digits in scientific form to hold a double's exact
// decimal expansion (at most 767 significant digits).
constexpr int kExactFractionDigits = 766;
// Counted in the 0.d form: 0.00012 is 0.12 with exponent -3 and stays fixed, while 0.000012 has
// exponent -4 and becomes 1.2E-5.
constexpr int kFixedMinExponent = -3;
constexpr int kFixedMaxExponent = 15;

// A positive value as 0.d1d2...dn times ten to the power `exponent`.
struct Decimal {
    std::string digits;
    // For 1234 the digits are "1234" and the exponent is 4; for 0.05 they are "5" and -1.
    int exponent = 0;
};

// The first `count` digits of the exact value (truncated, not rounded) and
// its exponent.
Decimal ExactLeadingDigits(double magnitude, int count) {
    // The longest output is one digit, the point, 766 fraction digits and an exponent such as
    // e-308, 773 characters in all, so the conversion fits.
    std::array<char, kExactFractionDigits + 16> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                      std::chars_format::scientific, kExactFractionDigits);
    // buffer: d.ddd...e[+-]xx
    Decimal decimal;
    decimal.digits += buffer[0];
    decimal.digits.append(buffer.data() + 2, static_cast<std::size_t>(count - 1));
    const char* exponent_start = buffer.data() + 2 + kExactFractionDigits + 1;
    // from_chars reads a minus sign but stops at a plus, so the plus is stepped over.
    if (*exponent_start == '+') ++exponent_start;
    int scientific_exponent = 0;
    std::from_chars(exponent_start, result.ptr, scientific_exponent);
    // Moving the point before the first digit adds one: 1.234e3 is 0.1234 times ten to the power
    // 4.
    decimal.exponent = scientific_exponent + 1;
    return decimal;
}

// Rounds to kSignificantDigits, half away from zero, and drops trailing zeros.
Decimal RoundToSignificant(double magnitude) {
    Decimal decimal = ExactLeadingDigits(magnitude, kSignificantDigits + 1);
    // The extra digit comes from the exact expansion by truncation, so this one digit settles
    // whether the rest is at least half. A digit already rounded could push a value up twice.
    const bool round_up = decimal.digits.back() >= '5';
    decimal.digits.pop_back();
    if (round_up) {
        int i = kSignificantDigits - 1;
        for (; i >= 0 && decimal.digits[static_cast<std::size_t>(i)] == '9'; --i) {
            decimal.digits[static_cast<std::size_t>(i)] = '0';
        }
        // The carry stops at the first digit that is not 9. If all fifteen were 9, they are now
        // zeros: a 1 goes in front, the last zero drops out and the exponent rises, so
        // 999999999999999.875 becomes 1E15.
        if (i >= 0) {
            ++decimal.digits[static_cast<std::size_t>(i)];
        } else {
            decimal.digits.insert(decimal.digits.begin(), '1');
            decimal.digits.pop_back();
            ++decimal.exponent;
        }
    }
    decimal.digits.erase(decimal.digits.find_last_not_of('0') + 1);
    return decimal;
}

std::string FixedNotation(const Decimal& d, char separator) {
    // With digits "12" and exponent -3 this gives 0.00012.
    if (d.exponent <= 0) {
        return std::string("0") + separator + std::string(static_cast<std::size_t>(-d.exponent), '0') + d.digits;
    }
    const auto integer_length = static_cast<std::size_t>(d.exponent);
    // Digits "12" with exponent 4 are padded to 1200, with no separator. Below, "12345" with
    // exponent 3 splits into 123.45.
    if (d.digits.size() <= integer_length) {
        return d.digits + std::string(integer_length - d.digits.size(), '0');
    }
    return d.digits.substr(0, integer_length) + separator + d.digits.substr(integer_length);
}

std::string ScientificNotation(const Decimal& d, char separator) {
    std::string out(1, d.digits.front());
    if (d.digits.size() > 1) out += separator + d.digits.substr(1);
    return out + 'E' + std::to_string(d.exponent - 1);
}

}  // namespace

ShortString FloatToStr(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    // Negative zero ends here too and loses its sign. RoundToSignificant needs a nonzero value,
    // since its first digit must survive the removal of trailing zeros.
    if (value == 0) return "0";
    const Decimal decimal = RoundToSignificant(std::fabs(value));
    // Tested after rounding, because a carry can raise the exponent past the limit.
    const bool fixed = decimal.exponent >= kFixedMinExponent && decimal.exponent <= kFixedMaxExponent;
    const char separator = DecimalSeparator();
    std::string text = std::signbit(value) ? "-" : "";
    text += fixed ? FixedNotation(decimal, separator) : ScientificNotation(decimal, separator);
    return text;
}
