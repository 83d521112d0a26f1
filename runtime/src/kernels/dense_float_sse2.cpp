// SPDX-License-Identifier: MIT
// The float dense kernel for the baseline (SSE2 on x86-64, the processor's
// own 16-byte vectors elsewhere): four floats per vector, panels of 16 rows.
#include <cstddef>

#include "kernels/dense_float_builds.h"

namespace korvid2::detail {
namespace {
#include "kernels/dense_float.inc"
}  // namespace

void DenseFloatPanelsSse2(const float* weights, const float* biases, std::size_t rows, std::size_t cols,
                        const float* x, float* y) {
    DenseFloatPanelsOfWidth<4>(weights, biases, rows, cols, x, y);
}

void DenseFloatPanelsOfSamplesSse2(const float* weights, const float* biases, std::size_t rows, std::size_t cols,
                                 const float* x, std::size_t x_stride, float* y, std::size_t y_stride,
                                 std::size_t count) {
    DenseFloatPanelsOfSamplesOfWidth<4>(weights, biases, rows, cols, x, x_stride, y, y_stride, count);
}

}  // namespace korvid2::detail
