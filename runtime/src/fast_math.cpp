// SPDX-License-Identifier: MIT
#include "fast_math.h"

#include <array>

#include "fast_math_builds.h"
#include "instruction_sets.h"

namespace korvid2::detail {
namespace {

constexpr std::array kBuilds{
    FastMathBuild{"sse2", &ExpSse2, &TanhSse2, &LogisticSse2, [] { return Supports(InstructionSet::Sse2); }},
    FastMathBuild{"avx2", &ExpAvx2, &TanhAvx2, &LogisticAvx2, [] { return Supports(InstructionSet::Avx2); }},
    FastMathBuild{"avx512", &ExpAvx512, &TanhAvx512, &LogisticAvx512,
                  [] { return Supports(InstructionSet::Avx512); }},
};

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

}  // namespace korvid2::detail
