// SPDX-License-Identifier: MIT
#include "korvid2/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace korvid2 {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// For a word that from_chars read completely but found out of range:
// whether its magnitude is below 1 (an underflow, not an overflow), judged
// from the position of the first significant digit and the exponent.
bool IsBelowOne(std::string_view word) {
    std::size_t i = 0;
    if (i < word.size() && word[i] == '-') ++i;
    std::int64_t magnitude = 0;  // E such that the value is 0.ddd times ten to the E
    bool significant = false;
    bool after_point = false;
    for (; i < word.size() && (IsDigit(word[i]) || word[i] == '.'); ++i) {
        if (word[i] == '.') {
            after_point = true;
        } else if (!significant && word[i] == '0') {
            if (after_point) --magnitude;
        } else {
            significant = true;
            if (!after_point) ++magnitude;
        }
    }
    std::int64_t exponent = 0;
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        ++i;
        const bool negative = i < word.size() && word[i] == '-';
        if (i < word.size() && (word[i] == '-' || word[i] == '+')) ++i;
        for (; i < word.size() && IsDigit(word[i]); ++i) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (word[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent <= 0;
}

}  // namespace

NumberStatus ParseNumber(std::string_view word, double& value) {
    const char* const end = word.data() + word.size();
    double parsed = 0.0;
    const auto [ptr, ec] = std::from_chars(word.data(), end, parsed, std::chars_format::general);
    if (word.empty() || ptr != end) return NumberStatus::NotANumber;
    if (ec == std::errc::result_out_of_range) {
        if (!IsBelowOne(word)) return NumberStatus::NotFinite;
        value = word.front() == '-' ? -0.0 : 0.0;
        return NumberStatus::Ok;
    }
    if (ec != std::errc()) return NumberStatus::NotANumber;
    if (!std::isfinite(parsed)) return NumberStatus::NotFinite;
    value = parsed;
    return NumberStatus::Ok;
}

bool ParseCount(std::string_view word, std::size_t& value) {
    if (word.empty()) return false;
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    std::size_t result = 0;
    for (const char c : word) {
        if (!IsDigit(c)) return false;
        const auto digit = static_cast<std::size_t>(c - '0');
        result = result > (kMax - digit) / 10 ? kMax : result * 10 + digit;
    }
    value = result;
    return true;
}

}  // namespace korvid2
