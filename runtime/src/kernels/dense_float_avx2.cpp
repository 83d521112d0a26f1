// SPDX-License-Identifier: MIT
// The float dense kernel for AVX2 with FMA (built with -mavx2 -mfma): eight
// floats per vector, panels of 32 rows. Only called where the processor has
// both (see dense.cpp).
#include <cstddef>

#include "kernels/dense_float_builds.h"

namespace korvid2::detail {
namespace {
#include "kernels/dense_float.inc"
}  // namespace

void DenseFloatPanelsAvx2(const float* weights, const float* biases, std::size_t rows, std::size_t cols,
                        const float* x, float* y) {
    DenseFloatPanelsOfWidth<8>(weights, biases, rows, cols, x, y);
}

void DenseFloatPanelsOfSamplesAvx2(const float* weights, const float* biases, std::size_t rows, std::size_t cols,
                                 const float* x, std::size_t x_stride, float* y, std::size_t y_stride,
                                 std::size_t count) {
    DenseFloatPanelsOfSamplesOfWidth<8>(weights, biases, rows, cols, x, x_stride, y, y_stride, count);
}

}  // namespace korvid2::detail
