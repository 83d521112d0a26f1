// SPDX-License-Identifier: MIT
// Plain decimals must round as the C library's strtod rounds them: words
// that lie a hair either side of the midpoint between two doubles (where a
// rounding shortcut goes wrong first), and a sweep of random words of every
// length the quick way takes. NearestDouble may decline a word, but what it
// gives must be strtod's, and ReadPlainDecimal must always be right.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/decimal_rounding.h"
#include "io/plain_decimal.h"

namespace korvid2::detail {
namespace {

std::uint64_t Bits(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// digits / 10^places written out ("0.0012", "42.5"): the integer part at
// least "0", the fraction exactly `places` digits.
std::string Word(std::uint64_t digits, unsigned places) {
    std::string text = std::to_string(digits);
    if (text.size() <= places) text.insert(0, places + 1 - text.size(), '0');
    text.insert(text.size() - places, 1, '.');
    return text;
}

struct Decimal {
    std::uint64_t digits;
    unsigned places;
};

// Whether the quick way takes the word: at most 19 digits, 8 before the point.
bool IsPlain(const Decimal& decimal) {
    std::uint64_t integer = decimal.digits;
    for (unsigned k = 0; k < decimal.places; ++k) integer /= 10;
    return decimal.digits < 10'000'000'000'000'000'000u && integer < 100'000'000;
}

// Checks one word both ways; returns whether NearestDouble declined it.
bool ExpectAsStrtod(const Decimal& decimal, bool negative = false) {
    // Built by appending: GCC 12 warns falsely of overlap (-Wrestrict) on a
    // literal added to a temporary string in optimised builds.
    std::string word = negative ? "-" : "";
    word += Word(decimal.digits, decimal.places);
    SCOPED_TRACE(word);
    const double expected = std::strtod(word.c_str(), nullptr);
    // Room behind the word for the reader's reach, as the text gives it.
    const std::string text = word + std::string(kPlainDecimalReach, ' ');
    double read = 0.0;
    EXPECT_EQ(ReadPlainDecimal(text.c_str(), read), text.c_str() + word.size());
    EXPECT_EQ(Bits(read), Bits(expected)) << "read as " << read << ", not " << expected;
    double nearest = 0.0;
    if (!NearestDouble(decimal.digits, decimal.places, nearest)) return true;
    EXPECT_EQ(Bits(nearest), Bits(negative ? -expected : expected)) << "rounded to " << nearest;
    return false;
}

// The decimals with `significant` digits just below and just above the
// midpoint between `value` and the next double up: the midpoint written
// out exactly (long double holds it: it has 54 bits), then cut.
std::vector<Decimal> AroundTheMidpoint(double value, unsigned significant) {
    const long double midpoint =
        (static_cast<long double>(value) + static_cast<long double>(std::nextafter(value, HUGE_VAL))) / 2;
    char text[128];
    std::snprintf(text, sizeof text, "%.60Lf", midpoint);
    std::uint64_t digits = 0;
    unsigned places = 0;
    unsigned kept = 0;
    bool after_point = false;
    for (const char* c = text; *c != '\0' && kept < significant && places < decimal_rounding::kMaxPlaces; ++c) {
        if (*c == '.') {
            after_point = true;
            continue;
        }
        digits = digits * 10 + static_cast<unsigned>(*c - '0');
        if (digits != 0) ++kept;
        if (after_point) ++places;
    }
    return {{digits, places}, {digits + 1, places}};
}

TEST(DecimalRounding, WordsBesideAMidpointRoundAsStrtod) {
    std::vector<double> values = {0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3, 0.5, 0.75, 1.0, 1.5, 2.0, 9.999, 0.123456789,
                                  3.141592653589793, 2.718281828459045, 1234567.0, 9999999.5, 0.9999999999999999};
    // Either side of powers of two, where the product's top bit moves.
    for (int exponent = -3; exponent <= 23; ++exponent) {
        values.push_back(std::ldexp(1.0, exponent));
        values.push_back(std::nextafter(std::ldexp(1.0, exponent), 0.0));
    }
    std::mt19937_64 random(20270101);
    std::uniform_real_distribution<double> spread(-1.0, 7.0);
    for (int i = 0; i < 2000; ++i) values.push_back(std::pow(10.0, spread(random)));
    int declined = 0;
    int tried = 0;
    for (const double value : values) {
        for (const unsigned significant : {16u, 17u, 18u, 19u}) {
            for (const Decimal& decimal : AroundTheMidpoint(value, significant)) {
                if (!IsPlain(decimal)) continue;
                declined += ExpectAsStrtod(decimal) ? 1 : 0;
                ++tried;
            }
        }
    }
    // Words this near a midpoint are where the fallback is taken; it must
    // have been, or this test did not reach it.
    EXPECT_GT(declined, 0) << "of " << tried;
}

TEST(DecimalRounding, HandPickedWordsRoundAsStrtod) {
    const std::vector<Decimal> words = {
        {1, 1},                      // 0.1
        {30000000000000004, 17},     // 0.30000000000000004
        {28169121795141405, 17},     // 0.28169121795141405
        {9999999999999999999u, 12},  // 9999999.999999999999: the largest digits
        {9999999999999999999u, 19},  // 0.9999999999999999999: rounds to 1
        {1, 19},                     // 0.0000000000000000001: the smallest
        {1000000000000000125, 19},   // 0.1000000000000000125: a hair above 0.1's midpoint
        {1000000000000000124, 19},   // and a hair below
        {9007199254740993, 9},       // 9007199.254740993: just past 2^53 digits
    };
    for (const Decimal& decimal : words) {
        ASSERT_TRUE(IsPlain(decimal)) << Word(decimal.digits, decimal.places);
        ExpectAsStrtod(decimal);
        ExpectAsStrtod(decimal, true);
    }
}

TEST(DecimalRounding, RandomWordsRoundAsStrtod) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<unsigned> length(1, 19);
    int declined = 0;
    constexpr int kWords = 100'000;
    for (int i = 0; i < kWords; ++i) {
        const unsigned places = length(random);
        const unsigned significant = std::min(length(random), places + 8);  // at most 8 integer digits
        std::uint64_t digits = 0;
        for (unsigned k = 0; k < significant; ++k) digits = digits * 10 + random() % 10;
        if (digits == 0) continue;
        declined += ExpectAsStrtod({digits, places}, i % 2 == 1) ? 1 : 0;
        if (HasFailure()) return;
    }
    // About one random word in 1200 is too near a tie for 64 bits: far more
    // would cost speed (each goes to the general converter).
    EXPECT_LT(declined, kWords / 200);
}

}  // namespace
}  // namespace korvid2::detail
