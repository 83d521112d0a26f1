// SPDX-License-Identifier: MIT
// The quick way through the commonest number of a definition file: the
// plain decimal ("-0.28169121795141405") in which the writer puts down the
// shortest exact form of a weight. Its digits are gathered eight at a time;
// when they and the power of ten are both exact as doubles, one division
// gives the correctly rounded value (Clinger's fast path). The writer's
// 17-digit numbers are beyond that range; they are rounded from one 64-bit
// product (NearestDouble), and the few that product cannot decide go to
// fast_float's from_chars. Going to from_chars for every such number costs
// half as much again (bench/number_bench), since it reads the word anew.
// Any other word is left to the general converter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>

#include <fast_float/fast_float.h>

#include "io/decimal_rounding.h"
#include "io/text_scanner.h"

namespace korvid2::detail {

namespace plain_decimal {

inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// The eight bytes at p as one number, the first byte lowest.
inline std::uint64_t EightBytes(const char* p) {
    unsigned char bytes[8];
    std::memcpy(bytes, p, 8);
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

constexpr std::uint64_t kEach(std::uint8_t byte) { return 0x0101010101010101ull * byte; }

// Whether all eight bytes are digits: subtracting '0' leaves the top bit of
// a byte below '0' set, adding 0x46 sets it in a byte above '9', and with
// eight digits neither borrows nor carries from byte to byte.
inline bool EightDigits(std::uint64_t bytes) {
    return (((bytes - kEach('0')) | (bytes + kEach(0x46))) & kEach(0x80)) == 0;
}

// The value of eight digits, the first the most significant: pairs of
// digits, then pairs of pairs, then the two halves.
inline std::uint32_t ValueOfEightDigits(std::uint64_t bytes) {
    const std::uint64_t digits = bytes - kEach('0');
    constexpr std::uint64_t kLow8 = 0x00FF00FF00FF00FFull;
    constexpr std::uint64_t kLow16 = 0x0000FFFF0000FFFFull;
    const std::uint64_t pairs = (digits & kLow8) * 10 + ((digits >> 8) & kLow8);
    const std::uint64_t fours = (pairs & kLow16) * 100 + ((pairs >> 16) & kLow16);
    return static_cast<std::uint32_t>((fours & 0xFFFFFFFFull) * 10000 + (fours >> 32));
}

// The powers of ten that doubles hold exactly.
inline constexpr std::array<double, 23> kExactPowersOfTen = [] {
    std::array<double, 23> powers{};
    double power = 1.0;
    for (double& p : powers) {
        p = power;
        power *= 10.0;
    }
    return powers;
}();

// The word from p to end by fast_float's converter, for the plain decimals
// too near a tie for NearestDouble to tell (rare): kept
// out of line, so that the quick way stays small.
[[gnu::cold, gnu::noinline]] inline const char* ReadByConverter(const char* p, const char* end, double& value) {
    const fast_float::from_chars_result read = fast_float::from_chars(p, end, value);
    return read.ec == std::errc() && read.ptr == end ? end : nullptr;
}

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
    for (int block = 0; block < 2; ++block) {
        const std::uint64_t bytes = EightBytes(q);
        if (!EightDigits(bytes)) break;
        mantissa = mantissa * 100000000 + ValueOfEightDigits(bytes);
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
    if (mantissa <= (std::uint64_t{1} << 53) && fraction_length < kExactPowersOfTen.size()) {
        // Both exact as doubles: one rounding, in the division.
        const double magnitude = static_cast<double>(mantissa) / kExactPowersOfTen[fraction_length];
        value = negative ? -magnitude : magnitude;
        return q;
    }
    double magnitude = 0.0;
    if (NearestDouble(mantissa, fraction_length, magnitude)) {
        value = negative ? -magnitude : magnitude;
        return q;
    }
    return ReadByConverter(p, q, value);
}

}  // namespace korvid2::detail
