// SPDX-License-Identifier: MIT
// The dense kernel for the x86-64 baseline: two rows per vector.
#include <cstddef>

#include "kernels/dense_builds.h"

namespace korvid2::detail {
namespace {
#include "kernels/dense_rows.inc"
#include "kernels/dense_blocks.inc"
}  // namespace

// The template comes from the .inc files included inside the unnamed namespace, so this file's
// copy has internal linkage and the linker cannot merge it with a copy compiled for AVX.
void DenseRowsSse2(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                   const double* x, double* y) {
    DenseRowsOfWidth<2>(weights, biases, rows, cols, x, y);
}

// Blocks hold eight rows whatever the vector width, so one rearranged weight array suits each
// build; here a full block's column spans 8 / 2 = 4 vectors.
void DenseBlocksSse2(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                     const double* x, double* y) {
    DenseBlocksOfWidth<2>(weights, biases, rows, cols, x, y);
}

void DenseBlocksOfSamplesSse2(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                              const double* x, std::size_t x_stride, double* y, std::size_t y_stride, std::size_t count) {
    DenseBlocksOfSamplesOfWidth<2>(weights, biases, rows, cols, x, x_stride, y, y_stride, count);
}

}  // namespace korvid2::detail
