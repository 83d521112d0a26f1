// SPDX-License-Identifier: MIT
#include "fast_math.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "fast_math_builds.h"
#include "instruction_sets.h"

namespace korvid2::detail {
namespace {

// The order matters: Chosen keeps the last entry the processor supports, so a preferred build must
// stand after the ones it replaces.
constexpr std::array kBuilds{
    FastMathBuild{"sse2", &ExpSse2, &TanhSse2, &LogisticSse2, &EluSse2, &SeluSse2, &SoftplusSse2, &GeluSse2,
                  [] { return Supports(InstructionSet::Sse2); }},
    FastMathBuild{"avx2", &ExpAvx2, &TanhAvx2, &LogisticAvx2, &EluAvx2, &SeluAvx2, &SoftplusAvx2, &GeluAvx2,
                  [] { return Supports(InstructionSet::Avx2); }},
    FastMathBuild{"avx512", &ExpAvx512, &TanhAvx512, &LogisticAvx512, &EluAvx512, &SeluAvx512, &SoftplusAvx512,
                  &GeluAvx512, [] { return Supports(InstructionSet::Avx512); }},
};

// The choice is made once, on the first call, by the initialiser of a function-local static, which
// C++ runs once even when threads race to it. The first build is the starting value, so there is a
// result even if no test succeeds.
const FastMathBuild& Chosen() {
    static const FastMathBuild& chosen = [&]() -> const FastMathBuild& {
        const FastMathBuild* best = &kBuilds.front();
        for (const FastMathBuild& build : kBuilds) {
            if (build.supported()) best = &build;
        }
        return *best;
    }();
    return chosen;
}

}  // namespace

std::span<const FastMathBuild> FastMathBuilds() { return kBuilds; }

void ExpInPlace(double* values, std::size_t count) { Chosen().exp(values, count); }
void TanhInPlace(double* values, std::size_t count) { Chosen().tanh(values, count); }
void LogisticInPlace(double* values, std::size_t count) { Chosen().logistic(values, count); }
void EluInPlace(double* values, std::size_t count, double a) { Chosen().elu(values, count, a); }
void SeluInPlace(double* values, std::size_t count, double a, double b) { Chosen().selu(values, count, a, b); }
void SoftplusInPlace(double* values, std::size_t count) { Chosen().softplus(values, count); }
void GeluInPlace(double* values, std::size_t count) { Chosen().gelu(values, count); }

// Subtracting the largest value first leaves exponents of at most 0, so for finite input no exp
// overflows and the sum is at least 1. For {1000, 1000} the differences are 0 and 0, the sum is 2,
// and both results are -log 2, about -0.693.
void LogSoftmaxInPlace(double* values, std::size_t count) {
    // With no values, max_element would return the end pointer, which must not be read.
    if (count == 0) return;
    const double largest = *std::max_element(values, values + count);
    // The exps in blocks beside the values, summed in order, so that the
    // sum is the same whichever build computed them.
    constexpr std::size_t kBlock = 256;
    // The originals must survive this pass, as the last loop subtracts from them.
    double block[kBlock];
    double sum = 0.0;
    for (std::size_t start = 0; start < count; start += kBlock) {
        const std::size_t n = std::min(kBlock, count - start);
        for (std::size_t i = 0; i < n; ++i) block[i] = values[start + i] - largest;
        ExpInPlace(block, n);
        for (std::size_t i = 0; i < n; ++i) sum += block[i];
    }
    const double log_sum = std::log(sum);
    for (std::size_t i = 0; i < count; ++i) values[i] = values[i] - largest - log_sum;
}

}  // namespace korvid2::detail
