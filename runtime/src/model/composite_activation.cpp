// SPDX-License-Identifier: MIT
#include "model/composite_activation.h"

#include <algorithm>
#include <cmath>

#include "kernels/fast_math.h"

namespace korvid2::detail {
namespace {

// Applies activation functions that take several steps, in place. Those built on a fast array
// function go through Composed, which fills a stack buffer t from the values, runs the fast
// function over t, and combines the result with the original x, still unchanged in values. The
// piecewise functions loop directly, one value at a time. LayerNormInPlace needs the whole run at
// once, since each result depends on the mean and spread.
constexpr std::size_t kChunk = 256;

// For each chunk of the run: t = inner(x), then fast(t) over the chunk,
// then x = outer(x, t).
template <class Inner, class Fast, class Outer>
void Composed(double* values, std::size_t count, Inner inner, Fast fast, Outer outer) {
    double t[kChunk];
    for (std::size_t start = 0; start < count; start += kChunk) {
        // The last chunk may be short: 600 values go as 256, 256 and 88.
        const std::size_t n = std::min(kChunk, count - start);
        double* x = values + start;
        for (std::size_t i = 0; i < n; ++i) t[i] = inner(x[i]);
        fast(t, n);
        for (std::size_t i = 0; i < n; ++i) x[i] = outer(x[i], t[i]);
    }
}

double Same(double x) { return x; }

// NaN passes: a comparison with NaN is false.
double Unit(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

}  // namespace

void SiluInPlace(double* values, std::size_t count) {
    Composed(values, count, Same, LogisticInPlace, [](double x, double l) { return x * l; });
}

void MishInPlace(double* values, std::size_t count) {
    Composed(
        values, count, Same,
        [](double* t, std::size_t n) {
            SoftplusInPlace(t, n);
            TanhInPlace(t, n);
        },
        [](double x, double t) { return x * t; });
}

// 0.5 x (1 + tanh u) is x * logistic(2 u): the same value without the
// cancellation of 1 + tanh u where u is far below 0.
void GeluTanhInPlace(double* values, std::size_t count, double a, double b) {
    Composed(
        values, count, [a, b](double x) { return 2.0 * (b * (x + a * (x * (x * x)))); }, LogisticInPlace,
        [](double x, double l) { return x * l; });
}

void HardSigmoidInPlace(double* values, std::size_t count, double a, double b) {
    for (std::size_t i = 0; i < count; ++i) values[i] = Unit(a * values[i] + b);
}

void HardSwishInPlace(double* values, std::size_t count, double a, double b) {
    for (std::size_t i = 0; i < count; ++i) values[i] = values[i] * Unit(a * values[i] + b);
}

void PreluInPlace(double* values, std::size_t count, const double* slopes) {
    for (std::size_t i = 0; i < count; ++i) values[i] = values[i] < 0.0 ? slopes[i] * values[i] : values[i];
}

// ELU with alpha 1 of x / a is expm1(x / a) below 0.
void CeluInPlace(double* values, std::size_t count, double a) {
    // Positive x is returned as it came, without the rounding of dividing by a and multiplying
    // back. For a = 2 and x = -2, t is expm1(-1), about -0.632, and the result is about -1.264.
    Composed(
        values, count, [a](double x) { return x / a; }, [](double* t, std::size_t n) { EluInPlace(t, n, 1.0); },
        [a](double x, double t) { return x > 0.0 ? x : a * t; });
}

void SoftsignInPlace(double* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) values[i] = values[i] / (1.0 + std::fabs(values[i]));
}

void SoftplusBetaInPlace(double* values, std::size_t count, double a) {
    Composed(
        values, count, [a](double x) { return a * x; }, SoftplusInPlace, [a](double, double s) { return s / a; });
}

void TanhshrinkInPlace(double* values, std::size_t count) {
    Composed(values, count, Same, TanhInPlace, [](double x, double t) { return x - t; });
}

void LayerNormInPlace(double* values, std::size_t count, double epsilon) {
    if (count == 0) return;
    const auto n = static_cast<double>(count);
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) sum += values[i];
    const double mean = sum / n;
    double squares = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        // The mean must be final before this pass, which centres each value and sums the squares
        // together.
        values[i] -= mean;
        squares += values[i] * values[i];
    }
    // The variance divides by n, not n - 1. An epsilon above 0 keeps sd from being 0 when the
    // values are all equal. {1, 3} with epsilon 0 has mean 2, squares 2 and sd 1, and gives {-1,
    // 1}.
    const double sd = std::sqrt(squares / n + epsilon);
    for (std::size_t i = 0; i < count; ++i) values[i] /= sd;
}

}  // namespace korvid2::detail
