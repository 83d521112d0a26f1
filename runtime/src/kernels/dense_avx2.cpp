// SPDX-License-Identifier: MIT
// The dense kernel for AVX2 (built with -mavx2): four rows per vector.
// Only called where the processor has AVX2 (see dense.cpp). Without FMA on
// purpose: a fused multiply-add rounds differently from the baseline, and
// measured on the benchmark shapes it was no faster (the loop waits on loads).
#include <cstddef>

#include "kernels/dense_builds.h"

namespace korvid2::detail {
namespace {
#include "kernels/dense_rows.inc"
#include "kernels/dense_blocks.inc"
}  // namespace

void DenseRowsAvx2(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                   const double* x, double* y) {
    DenseRowsOfWidth<4>(weights, biases, rows, cols, x, y);
}

void DenseBlocksAvx2(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                     const double* x, double* y) {
    DenseBlocksOfWidth<4>(weights, biases, rows, cols, x, y);
}

void DenseBlocksOfSamplesAvx2(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                              const double* x, std::size_t x_stride, double* y, std::size_t y_stride, std::size_t count) {
    DenseBlocksOfSamplesOfWidth<4>(weights, biases, rows, cols, x, x_stride, y, y_stride, count);
}

}  // namespace korvid2::detail
