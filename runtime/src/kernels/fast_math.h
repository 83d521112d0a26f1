// SPDX-License-Identifier: MIT
// Fast exp, tanh, logistic (1 / (1 + exp(-x))), ELU, SELU, softplus and
// GELU over arrays, in place, vectorised and chosen for the processor like
// the dense kernel; every build gives the same bits. Their largest error,
// in units in the last place of the exact result, is below the bounds here
// (measured against the C library in extended precision, expl, tanhl,
// expm1l, log1pl and erfcl, over the whole range, by
// tests/runtime/kernels/fast_math_test.cpp and denser runs of 16 million
// values each; the largest seen: exp 0.97, tanh 1.51, logistic 2.08, ELU
// 2.06, SELU 2.56, softplus 1.71, GELU 2.78). Subnormal results of exp and logistic are within one unit of
// the smallest subnormal; those of the others within their bound in units
// of the smallest subnormal. Log-softmax (the exps fast, one C library log
// of their sum S) is within an absolute
// 2^-52 (|x - max| + log S) + count 2^-53.
// Special values are the C library's: exp(+inf) = +inf, exp(-inf) = +0,
// overflow to +inf, underflow to +0; tanh(+-0) = +-0, tanh(+-inf) = +-1;
// logistic(+inf) = 1, logistic(-inf) = 0; ELU(-inf) = -a, SELU(-inf) =
// -b a; softplus(+inf) = +inf, softplus(-inf) = 0; GELU(+inf) = +inf and
// GELU(-inf) = NaN (as x / 2 (1 + erf(x / sqrt 2)) gives); -0 stays -0
// where the formula keeps it. NaN in gives NaN out (FIRENET then reports
// the overflow that made it). Unlike 1 / (1 + exp(-x)) with the C
// library's exp, the logistic keeps its tiny values below x = -709.78
// (down to the subnormals) instead of giving 0 there.
#pragma once

#include <cstddef>
#include <span>

namespace korvid2::detail {

inline constexpr double kExpMaxUlp = 1.0;
inline constexpr double kTanhMaxUlp = 2.0;
inline constexpr double kLogisticMaxUlp = 2.5;
inline constexpr double kEluMaxUlp = 2.5;
inline constexpr double kSeluMaxUlp = 3.0;
inline constexpr double kSoftplusMaxUlp = 2.0;
inline constexpr double kGeluMaxUlp = 4.0;
inline constexpr double kLogSoftmaxUlpsOfTerms = 2.0;  // of 2^-53, see above
inline constexpr double kLogSoftmaxUlpsPerValue = 1.0;  // of 2^-53 per value summed

void ExpInPlace(double* values, std::size_t count);
void TanhInPlace(double* values, std::size_t count);
void LogisticInPlace(double* values, std::size_t count);
void EluInPlace(double* values, std::size_t count, double a);
void SeluInPlace(double* values, std::size_t count, double a, double b);
void SoftplusInPlace(double* values, std::size_t count);
void GeluInPlace(double* values, std::size_t count);
// Over the whole run as one layer, count >= 0.
void LogSoftmaxInPlace(double* values, std::size_t count);
// The value std::max_element finds (NaN first stays, later NaNs are
// passed over, the first of equal zeros), for count >= 1, in fewer steps.
double LargestOf(const double* values, std::size_t count);
// tanh and logistic of float values: each widened to double, the function
// above, the result rounded to float; the same bits as that, quicker.
void TanhOfFloatsInPlace(float* values, std::size_t count);
void LogisticOfFloatsInPlace(float* values, std::size_t count);

using ArrayFunction = void (*)(double* values, std::size_t count);
using OneParameterFunction = void (*)(double* values, std::size_t count, double a);
using TwoParameterFunction = void (*)(double* values, std::size_t count, double a, double b);
using FloatArrayFunction = void (*)(float* values, std::size_t count);

// One build of the functions for one instruction set.
struct FastMathBuild {
    const char* name;  // "sse2", "avx2", "avx512"
    ArrayFunction exp;
    ArrayFunction tanh;
    ArrayFunction logistic;
    OneParameterFunction elu;
    TwoParameterFunction selu;
    ArrayFunction softplus;
    ArrayFunction gelu;
    FloatArrayFunction tanh_of_floats;
    FloatArrayFunction logistic_of_floats;
    bool (*supported)();
};

// Every build, the baseline first.
std::span<const FastMathBuild> FastMathBuilds();

}  // namespace korvid2::detail
