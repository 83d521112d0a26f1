// SPDX-License-Identifier: MIT
#include "kernels/dense_layout.h"

#include <algorithm>
#include <vector>

namespace korvid2::detail {
namespace {

// Each block is rearranged through a copy of itself; the blocks do not
// overlap, so one scratch serves them all in turn.
template <bool kToBlocks>
void Rearrange(double* weights, std::size_t rows, std::size_t cols) {
    std::vector<double> scratch(std::min(rows, kBlockRows) * cols);
    for (std::size_t first = 0; first < rows; first += kBlockRows) {
        const std::size_t height = std::min(kBlockRows, rows - first);
        double* block = weights + first * cols;
        std::copy_n(block, height * cols, scratch.data());
        for (std::size_t r = 0; r < height; ++r) {
            for (std::size_t j = 0; j < cols; ++j) {
                if constexpr (kToBlocks) {
                    block[j * height + r] = scratch[r * cols + j];
                } else {
                    block[r * cols + j] = scratch[j * height + r];
                }
            }
        }
    }
}

}  // namespace

void ToRowBlocks(double* weights, std::size_t rows, std::size_t cols) { Rearrange<true>(weights, rows, cols); }
void FromRowBlocks(double* weights, std::size_t rows, std::size_t cols) { Rearrange<false>(weights, rows, cols); }

}  // namespace korvid2::detail
