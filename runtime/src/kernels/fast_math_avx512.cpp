// SPDX-License-Identifier: MIT
// The fast activation functions for AVX-512F (built with -mavx512f): 8 values per vector.
#include <cstddef>

#include "kernels/fast_math_builds.h"

namespace korvid2::detail {
namespace {
#include "kernels/fast_math_rows.inc"
}  // namespace

// The count need not be a multiple of eight. LogSoftmaxInPlace passes blocks of up to 256 values:
// 300 values arrive as 256 and then 44, and 44 is five vectors of eight with four values left
// over.
void ExpAvx512(double* values, std::size_t count) { ExpOfWidth<8>(values, count); }
void TanhAvx512(double* values, std::size_t count) { TanhOfWidth<8>(values, count); }
void LogisticAvx512(double* values, std::size_t count) { LogisticOfWidth<8>(values, count); }
void EluAvx512(double* values, std::size_t count, double a) { EluOfWidth<8>(values, count, a); }
void SeluAvx512(double* values, std::size_t count, double a, double b) { SeluOfWidth<8>(values, count, a, b); }
void SoftplusAvx512(double* values, std::size_t count) { SoftplusOfWidth<8>(values, count); }
void GeluAvx512(double* values, std::size_t count) { GeluOfWidth<8>(values, count); }
// Eight floats take 32 bytes but widen to eight doubles, which fill a 64-byte vector, hence width
// 8 rather than the 16 of the float dense kernel.
void TanhOfFloatsAvx512(float* values, std::size_t count) { TanhOfFloatsOfWidth<8>(values, count); }
void LogisticOfFloatsAvx512(float* values, std::size_t count) { LogisticOfFloatsOfWidth<8>(values, count); }

}  // namespace korvid2::detail
