// SPDX-License-Identifier: MIT
#include "kernels/instruction_sets.h"

namespace korvid2::detail {
namespace {

#if KORVID2_X86_64_BUILDS
// Probes the processor's features and answers which instruction sets can run. Processor() calls
// Probe() on first use and keeps the result, and Supports() reads only that table.
ProcessorCapabilities Probe() {
    __builtin_cpu_init();
    ProcessorCapabilities table;
    table.avx2 = __builtin_cpu_supports("avx2");
    table.fma = __builtin_cpu_supports("fma");
    table.avx512f = __builtin_cpu_supports("avx512f");
    return table;
}
#else
ProcessorCapabilities Probe() { return {}; }
#endif

}  // namespace

const ProcessorCapabilities& Processor() {
    static const ProcessorCapabilities table = Probe();
    return table;
}

bool Supports(InstructionSet set) {
    switch (set) {
        case InstructionSet::Baseline: return true;
        case InstructionSet::Avx2: return Processor().avx2;
        // AVX2 and FMA are separate features, so neither implies the other here.
        case InstructionSet::Avx2Fma: return Processor().avx2 && Processor().fma;
        case InstructionSet::Avx512: return Processor().avx512f;
    }
    return false;
}

}  // namespace korvid2::detail
