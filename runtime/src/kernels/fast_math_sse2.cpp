// SPDX-License-Identifier: MIT
// The fast activation functions for the x86-64 baseline: 2 values per vector.
#include <cstddef>

#include "kernels/fast_math_builds.h"

namespace korvid2::detail {
namespace {
#include "kernels/fast_math_rows.inc"
}  // namespace

// Binds the width templates of fast_math_rows.inc to 2 lanes, one plain function per activation,
// each passing its arguments straight on. The include sits inside the unnamed namespace, so the
// templates have internal linkage here and the linker cannot merge them with same-named ones
// compiled elsewhere for other instruction sets.
void ExpSse2(double* values, std::size_t count) { ExpOfWidth<2>(values, count); }
void TanhSse2(double* values, std::size_t count) { TanhOfWidth<2>(values, count); }
void LogisticSse2(double* values, std::size_t count) { LogisticOfWidth<2>(values, count); }
void EluSse2(double* values, std::size_t count, double a) { EluOfWidth<2>(values, count, a); }
void SeluSse2(double* values, std::size_t count, double a, double b) { SeluOfWidth<2>(values, count, a, b); }
void SoftplusSse2(double* values, std::size_t count) { SoftplusOfWidth<2>(values, count); }
void GeluSse2(double* values, std::size_t count) { GeluOfWidth<2>(values, count); }
void TanhOfFloatsSse2(float* values, std::size_t count) { TanhOfFloatsOfWidth<2>(values, count); }
void LogisticOfFloatsSse2(float* values, std::size_t count) { LogisticOfFloatsOfWidth<2>(values, count); }

}  // namespace korvid2::detail
