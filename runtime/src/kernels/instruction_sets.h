// SPDX-License-Identifier: MIT
// The instruction sets the runtime has builds of its kernels for, and
// which of them this processor runs (asked once, from cpuid, including
// whether the system saves the wider registers).
#pragma once

namespace korvid2::detail {

enum class InstructionSet { Sse2, Avx2, Avx512 };

bool Supports(InstructionSet set);

}  // namespace korvid2::detail
