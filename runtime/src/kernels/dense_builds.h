// SPDX-License-Identifier: MIT
// The builds of the dense kernel, one per file and instruction set, each
// compiled with its own target options (runtime/CMakeLists.txt). Their
// files include nothing but this and <cstddef>, so that no inline function
// of a library header is compiled for a newer processor there and then
// shared with the rest of the program. The SSE2 build is the baseline, on
// other processors too (the same source for their own 16-byte vectors);
// the AVX2 and AVX-512 builds exist on x86-64 alone.
#pragma once

#include <cstddef>

namespace korvid2::detail {

#define KORVID2_DENSE_BUILD(Set)                                                                                   \
    void DenseRows##Set(const double* weights, const double* biases, std::size_t rows, std::size_t cols,           \
                        const double* x, double* y);                                                               \
    void DenseBlocks##Set(const double* weights, const double* biases, std::size_t rows, std::size_t cols,         \
                          const double* x, double* y);                                                             \
    void DenseBlocksOfSamples##Set(const double* weights, const double* biases, std::size_t rows, std::size_t cols, \
                                   const double* x, std::size_t x_stride, double* y, std::size_t y_stride,         \
                                   std::size_t count);

KORVID2_DENSE_BUILD(Sse2)
#if KORVID2_X86_64_BUILDS
KORVID2_DENSE_BUILD(Avx2)
KORVID2_DENSE_BUILD(Avx512)
#endif

#undef KORVID2_DENSE_BUILD

}  // namespace korvid2::detail
