// SPDX-License-Identifier: MIT
// The double nearest to digits / 10^places, for the digit counts a plain
// decimal has (places 1 to 19, digits below 2^64), by one 64-bit
// multiplication, or no answer when that cannot decide.
//
// 10^-k = 5^-k * 2^-k, and 5^-k is held as the 64 leading bits of its
// binary expansion, F = floor(2^(63 + B) / 5^k) with B the bit length of
// 5^k, so that F lies in [2^63, 2^64). With the digits shifted up until
// their top bit is set (w), the product X = w * F lies below the exact
// w * 2^(63 + B) / 5^k by less than w, and is never equal to it (5^k
// divides no power of two). The 53 leading bits of X, rounded to nearest,
// are the answer unless the bits below them would round another way
// somewhere between X and X + w: that happens to about one in 1200 random
// digit strings (and to every tie), never to a shortest form the writer
// puts down, and then the caller asks the general converter.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace korvid2::detail {

namespace decimal_rounding {

__extension__ using Wide = unsigned __int128;

inline constexpr unsigned kMaxPlaces = 19;

// 5^-k as leading * 2^-scale, leading truncated to 64 bits.
struct ReciprocalOfFive {
    std::uint64_t leading = 0;
    int scale = 0;
};

inline constexpr std::array<ReciprocalOfFive, kMaxPlaces + 1> kReciprocalsOfFive = [] {
    std::array<ReciprocalOfFive, kMaxPlaces + 1> table{};  // [0] unused: 10^0 needs no rounding
    Wide power = 1;
    for (unsigned k = 1; k <= kMaxPlaces; ++k) {
        power *= 5;
        int bits = 0;
        while ((power >> bits) != 0) ++bits;
        table[k] = {static_cast<std::uint64_t>((Wide{1} << (63 + bits)) / power), 63 + bits};
    }
    return table;
}();

// 2^exponent for the exponents of normal doubles.
inline double PowerOfTwo(int exponent) { return std::bit_cast<double>(static_cast<std::uint64_t>(1023 + exponent) << 52); }

}  // namespace decimal_rounding

// Sets `value` to digits / 10^places rounded to nearest (ties to even) and
// returns true, or returns false, leaving `value` alone, when 64 bits of
// 10^-places cannot decide the rounding (or digits is 0, or places is
// outside 1 to 19).
inline bool NearestDouble(std::uint64_t digits, unsigned places, double& value) {
    using namespace decimal_rounding;
    if (digits == 0 || places == 0 || places > kMaxPlaces) return false;
    const ReciprocalOfFive reciprocal = kReciprocalsOfFive[places];
    const int shift = std::countl_zero(digits);
    const std::uint64_t top = digits << shift;
    const Wide product = Wide{top} * reciprocal.leading;  // in [2^126, 2^128)
    const auto high = static_cast<std::uint64_t>(product >> 64);
    const auto low = static_cast<std::uint64_t>(product);
    const int dropped = (high >> 63) != 0 ? 11 : 10;  // the bits of `high` under the 53 kept
    const std::uint64_t rest = high & ((std::uint64_t{1} << dropped) - 1);
    const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
    // The exact product lies in (X, X + top): adding less than top to the
    // low half may carry into `rest`, which changes the rounding only when
    // it lands on the midpoint.
    if (rest == half - 1 && low > ~top) return false;
    const auto significand = static_cast<std::int64_t>(high >> dropped) + (rest >= half ? 1 : 0);  // at most 2^53
    // The result is at least 10^-19 and below 2^64: a normal double, so the
    // scaling by a power of two is exact.
    value = static_cast<double>(significand) *
            PowerOfTwo(64 + dropped - reciprocal.scale - static_cast<int>(places) - shift);
    return true;
}

}  // namespace korvid2::detail
