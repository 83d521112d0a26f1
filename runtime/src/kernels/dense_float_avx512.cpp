// SPDX-License-Identifier: MIT
// The float dense kernel for AVX-512 (built with -mavx512f, which has FMA):
// sixteen floats per vector, panels of 64 rows. Only called where the
// processor has AVX-512F (see dense.cpp).
#include <cstddef>

#include "kernels/dense_float_builds.h"

namespace korvid2::detail {
namespace {
#include "kernels/dense_float.inc"
}  // namespace

void DenseFloatPanelsAvx512(const float* weights, const float* biases, std::size_t rows, std::size_t cols,
                        const float* x, float* y) {
    DenseFloatPanelsOfWidth<16>(weights, biases, rows, cols, x, y);
}

void DenseFloatPanelsOfSamplesAvx512(const float* weights, const float* biases, std::size_t rows, std::size_t cols,
                                 const float* x, std::size_t x_stride, float* y, std::size_t y_stride,
                                 std::size_t count) {
    DenseFloatPanelsOfSamplesOfWidth<16>(weights, biases, rows, cols, x, x_stride, y, y_stride, count);
}

}  // namespace korvid2::detail
