// SPDX-License-Identifier: MIT
// The fast activation functions for the x86-64 baseline: 2 values per vector.
#include <cstddef>

#include "fast_math_builds.h"

namespace korvid2::detail {
namespace {
#include "fast_math_rows.inc"
}  // namespace

void ExpSse2(double* values, std::size_t count) { ExpOfWidth<2>(values, count); }
void TanhSse2(double* values, std::size_t count) { TanhOfWidth<2>(values, count); }
void LogisticSse2(double* values, std::size_t count) { LogisticOfWidth<2>(values, count); }

}  // namespace korvid2::detail
