// SPDX-License-Identifier: MIT
// The quick way through the commonest number of a definition file: the
// plain decimal ("-0.28169121795141405") in which the writer puts down the
// shortest exact form of a weight. Such numbers take most of the time of
// opening a small network. The general converter handles every form;
// here the one form is read with its digits gathered eight at a time, and
// converted exactly, all with fast_float's own steps (Clinger's exact division
// where it applies, else Eisel-Lemire). Any other word is left to the
// general converter.
#pragma once

#include <cstddef>
#include <cstdint>

#include <fast_float/fast_float.h>

#include "io/text_scanner.h"

namespace korvid2::detail {

namespace plain_decimal {

inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

}  // namespace plain_decimal

// Reads the word at `p` if it is a plain decimal: an optional "-", digits,
// ".", digits, at most 19 digits in all (leading zeros not counted), and
// then a blank or "#" (EndsWord). Returns the end of the word, with its
// value: the correctly rounded double (to nearest, ties to even), as the
// general converter gives it; null for any other word. The caller makes
// sure that kPlainDecimalReach bytes from p are there to be read and that
// the rounding mode is to nearest.
inline constexpr std::ptrdiff_t kPlainDecimalReach = 48;

inline const char* ReadPlainDecimal(const char* p, double& value) {
    using namespace plain_decimal;
    const bool negative = *p == '-';
    const char* const digits = p + (negative ? 1 : 0);
    const char* q = digits;
    std::uint64_t mantissa = 0;
    while (IsDigit(*q) && q - digits < 8) mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
    const auto integer_length = static_cast<unsigned>(q - digits);
    if (integer_length == 0 || *q != '.') return nullptr;
    const char* const fraction = ++q;
    // Two blocks of eight at most, then digit by digit (the reach allows
    // both blocks and three more digits; longer words are not taken).
    for (int block = 0; block < 2 && fast_float::is_made_of_eight_digits_fast(q); ++block) {
        mantissa = mantissa * 100000000 + fast_float::parse_eight_digits_unrolled(q);
        q += 8;
    }
    while (IsDigit(*q) && q - fraction < 19) mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
    const auto fraction_length = static_cast<unsigned>(q - fraction);
    if (fraction_length == 0 || !EndsWord(*q)) return nullptr;
    // At most 19 significant digits, so that the mantissa above is exact.
    if (integer_length + fraction_length > 19) {
        const char* first = digits;
        while (*first == '0' || *first == '.') ++first;
        if (q - first - (first < fraction ? 1 : 0) > 19) return nullptr;
    }
    const std::int64_t exponent = -static_cast<std::int64_t>(fraction_length);
    if (mantissa <= (std::uint64_t{1} << 53) && fraction_length <= 22) {
        // Both exact as doubles: one rounding, in the division (Clinger).
        const double magnitude =
            static_cast<double>(mantissa) / fast_float::binary_format<double>::exact_power_of_ten(-exponent);
        value = negative ? -magnitude : magnitude;
        return q;
    }
    // Exact for these exponents: down to -27 the method never gives up.
    fast_float::to_float(negative, fast_float::compute_float<fast_float::binary_format<double>>(exponent, mantissa),
                         value);
    return q;
}

}  // namespace korvid2::detail
