// SPDX-License-Identifier: MIT
#include "kernels/instruction_sets.h"

namespace korvid2::detail {

bool Supports(InstructionSet set) {
    switch (set) {
        case InstructionSet::Sse2: return true;  // every x86-64 processor
        case InstructionSet::Avx2: return __builtin_cpu_supports("avx2");
        case InstructionSet::Avx512: return __builtin_cpu_supports("avx512f");
    }
    return false;
}

}  // namespace korvid2::detail
