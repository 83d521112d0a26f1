// SPDX-License-Identifier: MIT
// The order the dense kernel reads a layer's weights in, laid out once
// when a network is prepared for firing: rows in blocks of eight, and
// within a block the eight weights of each column side by side, so that
// the kernel multiplies one plain load of eight rows by one input. A
// short last block of g < 8 rows keeps its g weights of each column side
// by side. The array is as long as the row-major one, and (i, j) of a
// layer with `cols` columns is at
//     8 b cols + j g + (i - 8 b),  b = i / 8, g = the rows of block b.
// Blocks start where their first row started in row-major order, so a
// layer's rows from a multiple of eight on are one contiguous run here too.
#pragma once

#include <cstddef>

namespace korvid2::detail {

inline constexpr std::size_t kBlockRows = 8;

inline std::size_t RowBlockIndex(std::size_t rows, std::size_t cols, std::size_t i, std::size_t j) {
    const std::size_t first = i / kBlockRows * kBlockRows;
    const std::size_t height = rows - first < kBlockRows ? rows - first : kBlockRows;
    return first * cols + j * height + (i - first);
}

// Rearranges rows x cols row-major weights into row blocks in place, and
// back; each needs a scratch of one block (at most 8 cols values) for the
// time it runs. Throws std::bad_alloc when that scratch cannot be had.
void ToRowBlocks(double* weights, std::size_t rows, std::size_t cols);
void FromRowBlocks(double* weights, std::size_t rows, std::size_t cols);

}  // namespace korvid2::detail
