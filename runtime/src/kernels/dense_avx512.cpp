// SPDX-License-Identifier: MIT
// The dense kernel for AVX-512 (built with -mavx512f): eight rows per
// vector. Only called where the processor has AVX-512F (see dense.cpp);
// the same source at width 8 is checked against the baseline on every
// machine by the kernel tests.
#include <cstddef>

#include "kernels/dense_builds.h"

namespace korvid2::detail {
namespace {
#include "kernels/dense_rows.inc"
#include "kernels/dense_blocks.inc"
}  // namespace

void DenseRowsAvx512(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                     const double* x, double* y) {
    DenseRowsOfWidth<8>(weights, biases, rows, cols, x, y);
}

void DenseBlocksAvx512(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                       const double* x, double* y) {
    DenseBlocksOfWidth<8>(weights, biases, rows, cols, x, y);
}

void DenseBlocksOfSamplesAvx512(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                                const double* x, std::size_t x_stride, double* y, std::size_t y_stride, std::size_t count) {
    DenseBlocksOfSamplesOfWidth<8>(weights, biases, rows, cols, x, x_stride, y, y_stride, count);
}

}  // namespace korvid2::detail
