// SPDX-License-Identifier: MIT
// The builds of the fast activation functions, one per file and
// instruction set; see dense_builds.h for why their files include so little.
#pragma once

#include <cstddef>

namespace korvid2::detail {

void ExpSse2(double* values, std::size_t count);
void TanhSse2(double* values, std::size_t count);
void LogisticSse2(double* values, std::size_t count);
// Declared without a platform condition, which costs nothing where no definition exists:
// fast_math.cpp takes the AVX addresses under KORVID2_X86_64_BUILDS alone.
void ExpAvx2(double* values, std::size_t count);
void TanhAvx2(double* values, std::size_t count);
void LogisticAvx2(double* values, std::size_t count);
void ExpAvx512(double* values, std::size_t count);
void TanhAvx512(double* values, std::size_t count);
void LogisticAvx512(double* values, std::size_t count);
void EluSse2(double* values, std::size_t count, double a);
void SeluSse2(double* values, std::size_t count, double a, double b);
void SoftplusSse2(double* values, std::size_t count);
void GeluSse2(double* values, std::size_t count);
void EluAvx2(double* values, std::size_t count, double a);
void SeluAvx2(double* values, std::size_t count, double a, double b);
void SoftplusAvx2(double* values, std::size_t count);
void GeluAvx2(double* values, std::size_t count);
void EluAvx512(double* values, std::size_t count, double a);
void SeluAvx512(double* values, std::size_t count, double a, double b);
void SoftplusAvx512(double* values, std::size_t count);
void GeluAvx512(double* values, std::size_t count);
// The float versions work in place on float arrays, so they need a pointer type of their own,
// FloatArrayFunction.
void TanhOfFloatsSse2(float* values, std::size_t count);
void LogisticOfFloatsSse2(float* values, std::size_t count);
void TanhOfFloatsAvx2(float* values, std::size_t count);
void LogisticOfFloatsAvx2(float* values, std::size_t count);
void TanhOfFloatsAvx512(float* values, std::size_t count);
void LogisticOfFloatsAvx512(float* values, std::size_t count);

}  // namespace korvid2::detail
