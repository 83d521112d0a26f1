// SPDX-License-Identifier: MIT
// The fast activation functions for AVX2 (built with -mavx2): 4 values per vector.
#include <cstddef>

#include "kernels/fast_math_builds.h"

namespace korvid2::detail {
namespace {
#include "kernels/fast_math_rows.inc"
}  // namespace

// The width is a template argument fixed per file, and it has to fit the file's target options:
// four doubles of 8 bytes fill one 32-byte AVX2 vector.
void ExpAvx2(double* values, std::size_t count) { ExpOfWidth<4>(values, count); }
void TanhAvx2(double* values, std::size_t count) { TanhOfWidth<4>(values, count); }
void LogisticAvx2(double* values, std::size_t count) { LogisticOfWidth<4>(values, count); }
void EluAvx2(double* values, std::size_t count, double a) { EluOfWidth<4>(values, count, a); }
// Both parameters are doubles, so swapping a and b would still compile; the order has to stay that
// of TwoParameterFunction.
void SeluAvx2(double* values, std::size_t count, double a, double b) { SeluOfWidth<4>(values, count, a, b); }
void SoftplusAvx2(double* values, std::size_t count) { SoftplusOfWidth<4>(values, count); }
void GeluAvx2(double* values, std::size_t count) { GeluOfWidth<4>(values, count); }
// The 4 counts doubles, not floats: each float is widened before the function is applied.
void TanhOfFloatsAvx2(float* values, std::size_t count) { TanhOfFloatsOfWidth<4>(values, count); }
void LogisticOfFloatsAvx2(float* values, std::size_t count) { LogisticOfFloatsOfWidth<4>(values, count); }

}  // namespace korvid2::detail
