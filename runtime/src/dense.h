// The dense kernel: y = W x + b for one layer, W row-major.
#pragma once

#include <cstddef>

namespace korvid2::detail {

// rows x cols weights; x has cols values, b and y rows values. y must not
// overlap x.
void DenseForward(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                  const double* x, double* y);

}  // namespace korvid2::detail
