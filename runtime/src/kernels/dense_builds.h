// SPDX-License-Identifier: MIT
// The builds of the dense kernel, one per file and instruction set, each
// compiled with its own target options (runtime/CMakeLists.txt). Their
// files include nothing but this and <cstddef>, so that no inline function
// of a library header is compiled for a newer processor there and then
// shared with the rest of the program.
#pragma once

#include <cstddef>

namespace korvid2::detail {

void DenseRowsSse2(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                   const double* x, double* y);
void DenseRowsAvx2(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                   const double* x, double* y);
void DenseRowsAvx512(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                     const double* x, double* y);

}  // namespace korvid2::detail
