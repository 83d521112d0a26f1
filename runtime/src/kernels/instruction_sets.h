// SPDX-License-Identifier: MIT
// The processor's capabilities, in one table filled once (from cpuid on
// x86-64, including whether the system saves the wider registers), which
// every chooser of a kernel build reads through ChosenBuild: the widest
// build the table allows. The choice is fixed by the processor, not timed
// at first use, so that a fresh process opens without delay and every run
// on one machine takes the same build (docs/runtime.md, "Firing"). The builds beyond the baseline exist on x86-64 alone
// (KORVID2_X86_64_BUILDS, set by runtime/CMakeLists.txt); elsewhere the
// table holds the baseline alone.
#pragma once

#include <array>
#include <cstddef>

namespace korvid2::detail {

struct ProcessorCapabilities {
    bool avx2 = false;
    bool fma = false;
    bool avx512f = false;
};

const ProcessorCapabilities& Processor();

// The baseline build's name: SSE2 on x86-64; elsewhere the same source for
// the processor's own 16-byte vectors (Advanced SIMD on aarch64).
#if KORVID2_X86_64_BUILDS
inline constexpr const char* kBaselineName = "sse2";
#else
inline constexpr const char* kBaselineName = "baseline";
#endif

enum class InstructionSet { Baseline, Avx2, Avx2Fma, Avx512 };

bool Supports(InstructionSet set);

// The build to run of `builds`, listed narrowest first, each with a
// `supported` test that reads the table; the first is the baseline.
template <class Build, std::size_t N>
const Build& ChosenBuild(const std::array<Build, N>& builds) {
    const Build* chosen = &builds.front();
    for (const Build& build : builds) {
        if (build.supported()) chosen = &build;
    }
    return *chosen;
}

}  // namespace korvid2::detail
