// SPDX-License-Identifier: MIT
// Reading a long run of numbers (a layer's weights or biases) straight
// into its destination; large runs are converted by several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "io/text_source.h"

namespace korvid2::detail {

// Whether a word is one of the format's keywords: meeting one where a
// number should stand means the run is too short.
using KeywordTest = bool (*)(std::string_view word);

struct BlockResult {
    std::int16_t code = 0;    // 0, KORVID2_E_TOO_FEW_VALUES, _NOT_A_NUMBER or _NOT_FINITE
    std::size_t offset = 0;   // where the offending word (or the end of the text) is
    std::size_t parsed = 0;   // numbers read before it
    std::size_t end = 0;      // position just after the last number, when code is 0
};

// Whether the text from `position` on is long enough to hold `count`
// numbers at all (each takes a byte, and a blank between two). When it is
// not, a reader should not allocate room for them: the run must fail.
bool CouldHold(const TextSource& source, std::size_t position, std::size_t count);

// Sizes `values` for `count` numbers. The pages of a large array are
// touched first by all threads at once, so that the page faults of a fresh
// array are shared out rather than left to the zeroing on one thread.
void SizeForNumbers(std::vector<double>& values, std::size_t count);

// Reads exactly `count` numbers starting at `position` into out[0..count).
// On failure the contents of `out` are unspecified. `out` may be null for
// a run that cannot fit (see CouldHold): the numbers are then only checked,
// to find where the run fails.
// A long run is converted by all threads at once, in jobs of up to 16
// times the source's block size (see number_block.cpp).
BlockResult ReadNumberBlock(TextSource& source, std::size_t position, std::size_t count, double* out,
                            KeywordTest is_keyword);

// SizeForNumbers(values, count), then ReadNumberBlock into them.
BlockResult ReadNumbersInto(TextSource& source, std::size_t position, std::size_t count, std::vector<double>& values,
                            KeywordTest is_keyword);

}  // namespace korvid2::detail
