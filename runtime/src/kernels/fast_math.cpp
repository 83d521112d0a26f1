// SPDX-License-Identifier: MIT
#include "kernels/fast_math.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kernels/fast_math_builds.h"
#include "kernels/instruction_sets.h"

namespace korvid2::detail {
namespace {

constexpr std::array kBuilds{
    FastMathBuild{kBaselineName, &ExpSse2, &TanhSse2, &LogisticSse2, &EluSse2, &SeluSse2, &SoftplusSse2, &GeluSse2,
                  &TanhOfFloatsSse2, &LogisticOfFloatsSse2, [] { return Supports(InstructionSet::Baseline); }},
#if KORVID2_X86_64_BUILDS
    FastMathBuild{"avx2", &ExpAvx2, &TanhAvx2, &LogisticAvx2, &EluAvx2, &SeluAvx2, &SoftplusAvx2, &GeluAvx2,
                  &TanhOfFloatsAvx2, &LogisticOfFloatsAvx2, [] { return Supports(InstructionSet::Avx2); }},
    FastMathBuild{"avx512", &ExpAvx512, &TanhAvx512, &LogisticAvx512, &EluAvx512, &SeluAvx512, &SoftplusAvx512,
                  &GeluAvx512, &TanhOfFloatsAvx512, &LogisticOfFloatsAvx512, [] { return Supports(InstructionSet::Avx512); }},
#endif
};

const FastMathBuild& Chosen() {
    static const FastMathBuild& chosen = ChosenBuild(kBuilds);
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
void TanhOfFloatsInPlace(float* values, std::size_t count) { Chosen().tanh_of_floats(values, count); }
void LogisticOfFloatsInPlace(float* values, std::size_t count) { Chosen().logistic_of_floats(values, count); }

double LargestOf(const double* values, std::size_t count) {
    // Four running maxima, so that the comparisons need not wait on each
    // other; as std::max_element's, each keeps the earlier of equals.
    double lanes[4] = {values[0], values[0], values[0], values[0]};
    std::size_t i = 1;
    for (; i + 4 <= count; i += 4) {
        for (std::size_t j = 0; j < 4; ++j) lanes[j] = lanes[j] < values[i + j] ? values[i + j] : lanes[j];
    }
    for (; i < count; ++i) lanes[0] = lanes[0] < values[i] ? values[i] : lanes[0];
    double largest = lanes[0];
    for (const double lane : lanes) largest = largest < lane ? lane : largest;
    // Which zero comes first, and whether a NaN comes first, only
    // std::max_element's order tells.
    if (largest == 0.0 || std::isnan(largest)) return *std::max_element(values, values + count);
    return largest;
}

void LogSoftmaxInPlace(double* values, std::size_t count) {
    if (count == 0) return;
    const double largest = LargestOf(values, count);
    // The exps in blocks beside the values, summed in one fixed order
    // whichever build computed them: eight running sums (value i into sum
    // i mod 8, so that the additions need not wait on each other), then
    // those in pairs.
    constexpr std::size_t kBlock = 256;
    double block[kBlock];
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0, s5 = 0.0, s6 = 0.0, s7 = 0.0;
    for (std::size_t start = 0; start < count; start += kBlock) {
        const std::size_t n = std::min(kBlock, count - start);
        for (std::size_t i = 0; i < n; ++i) block[i] = values[start + i] - largest;
        ExpInPlace(block, n);
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            s0 += block[i];
            s1 += block[i + 1];
            s2 += block[i + 2];
            s3 += block[i + 3];
            s4 += block[i + 4];
            s5 += block[i + 5];
            s6 += block[i + 6];
            s7 += block[i + 7];
        }
        double* rest[] = {&s0, &s1, &s2, &s3, &s4, &s5, &s6};
        for (std::size_t j = 0; i < n; ++i, ++j) *rest[j] += block[i];
    }
    const double sum = ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7));
    const double log_sum = std::log(sum);
    for (std::size_t i = 0; i < count; ++i) values[i] = values[i] - largest - log_sum;
}

}  // namespace korvid2::detail
