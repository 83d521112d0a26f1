// SPDX-License-Identifier: MIT
// The fast activation functions for AVX2 (built with -mavx2): 4 values per vector.
#include <cstddef>

#include "fast_math_builds.h"

namespace korvid2::detail {
namespace {
#include "fast_math_rows.inc"
}  // namespace

void ExpAvx2(double* values, std::size_t count) { ExpOfWidth<4>(values, count); }
void TanhAvx2(double* values, std::size_t count) { TanhOfWidth<4>(values, count); }
void LogisticAvx2(double* values, std::size_t count) { LogisticOfWidth<4>(values, count); }

}  // namespace korvid2::detail
