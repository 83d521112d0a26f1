// SPDX-License-Identifier: MIT
// Fast exp, tanh and logistic (1 / (1 + exp(-x))) over arrays, in place,
// vectorised and chosen for the processor like the dense kernel; every
// build gives the same bits. Their largest error, in units in the last
// place of the exact result, is below the bounds here (measured against
// the C library in extended precision, expl and tanhl, over the whole
// range, by tests/runtime/fast_math_test.cpp; the largest seen there:
// exp 0.92, tanh 1.49, logistic 1.78). Subnormal results of exp and
// logistic are within one unit of the smallest subnormal.
// Special values are the C library's: exp(+inf) = +inf, exp(-inf) = +0,
// overflow to +inf, underflow to +0; tanh(+-0) = +-0, tanh(+-inf) = +-1;
// logistic(+inf) = 1, logistic(-inf) = 0; NaN in gives NaN out (FIRENET
// then reports the overflow that made it). Unlike 1 / (1 + exp(-x)) with
// the C library's exp, the logistic keeps its tiny values below x = -709.78
// (down to the subnormals) instead of giving 0 there.
#pragma once

#include <cstddef>
#include <span>

namespace korvid2::detail {

inline constexpr double kExpMaxUlp = 1.0;
inline constexpr double kTanhMaxUlp = 2.0;
inline constexpr double kLogisticMaxUlp = 2.0;

void ExpInPlace(double* values, std::size_t count);
void TanhInPlace(double* values, std::size_t count);
void LogisticInPlace(double* values, std::size_t count);

using ArrayFunction = void (*)(double* values, std::size_t count);

// One build of the three for one instruction set.
struct FastMathBuild {
    const char* name;  // "sse2", "avx2", "avx512"
    ArrayFunction exp;
    ArrayFunction tanh;
    ArrayFunction logistic;
    bool (*supported)();
};

// Every build, the baseline first.
std::span<const FastMathBuild> FastMathBuilds();

}  // namespace korvid2::detail
