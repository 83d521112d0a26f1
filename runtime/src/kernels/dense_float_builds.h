// SPDX-License-Identifier: MIT
// The builds of the float dense kernel, one per file and instruction set
// (see dense_builds.h for why their files include so little): the
// baseline everywhere, AVX2 with FMA and AVX-512 on x86-64. Each reads
// weights in the panels of its own vector width (dense_float_layout.h).
#pragma once

#include <cstddef>

namespace korvid2::detail {

#define KORVID2_DENSE_FLOAT_BUILD(Set)                                                                              \
    void DenseFloatPanels##Set(const float* weights, const float* biases, std::size_t rows, std::size_t cols,       \
                               const float* x, float* y);                                                           \
    void DenseFloatPanelsOfSamples##Set(const float* weights, const float* biases, std::size_t rows,                \
                                        std::size_t cols, const float* x, std::size_t x_stride, float* y,           \
                                        std::size_t y_stride, std::size_t count);

KORVID2_DENSE_FLOAT_BUILD(Sse2)
#if KORVID2_X86_64_BUILDS
KORVID2_DENSE_FLOAT_BUILD(Avx2)
KORVID2_DENSE_FLOAT_BUILD(Avx512)
#endif

#undef KORVID2_DENSE_FLOAT_BUILD

}  // namespace korvid2::detail
