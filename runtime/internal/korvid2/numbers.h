// SPDX-License-Identifier: MIT
// Numbers and counts in definition texts, read independently of the
// process locale. The korvid2 tool reads its input values with the same
// ParseNumber, so that a value means the same on its command line, in its
// batch input and in a definition file.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvid2 {

enum class NumberStatus { Ok, NotANumber, NotFinite };

// Reads a whole word as a decimal floating-point number ("1", "-0.5",
// "2.5e-3"). NaN, infinities and values too large for a double are
// NotFinite; values too small for one read as zero of the same sign.
NumberStatus ParseNumber(std::string_view word, double& value);

// Reads a decimal integer without sign or point. A count too large for
// size_t reads as SIZE_MAX, so that it fails every cap check.
bool ParseCount(std::string_view word, std::size_t& value);

}  // namespace korvid2
