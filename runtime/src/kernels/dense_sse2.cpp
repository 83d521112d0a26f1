// SPDX-License-Identifier: MIT
// The dense kernel for the x86-64 baseline: two rows per vector.
#include <cstddef>

#include "kernels/dense_builds.h"

namespace korvid2::detail {
namespace {
#include "kernels/dense_rows.inc"
}  // namespace

void DenseRowsSse2(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                   const double* x, double* y) {
    DenseRowsOfWidth<2>(weights, biases, rows, cols, x, y);
}

}  // namespace korvid2::detail
