// SPDX-License-Identifier: MIT
// The fast activation functions for AVX-512F (built with -mavx512f): 8 values per vector.
#include <cstddef>

#include "fast_math_builds.h"

namespace korvid2::detail {
namespace {
#include "fast_math_rows.inc"
}  // namespace

void ExpAvx512(double* values, std::size_t count) { ExpOfWidth<8>(values, count); }
void TanhAvx512(double* values, std::size_t count) { TanhOfWidth<8>(values, count); }
void LogisticAvx512(double* values, std::size_t count) { LogisticOfWidth<8>(values, count); }

}  // namespace korvid2::detail
