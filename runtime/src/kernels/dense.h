// SPDX-License-Identifier: MIT
// The dense kernel: y = W x + b for one layer, W row-major or in row
// blocks (dense_layout.h), for one sample or several.
#pragma once

#include <cstddef>
#include <span>

namespace korvid2::detail {

// rows x cols weights; x has cols values, b and y rows values. y must not
// overlap x. Large layers are shared out among the worker pool by rows.
// The result is the same, bit for bit, on every processor, whichever
// build below runs, for every number of threads, in both layouts, and for
// a sample fired alone or among others.
void DenseForward(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                  const double* x, double* y);
// The same with the weights in row blocks.
void DenseForwardBlocks(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                        const double* x, double* y);
// `count` samples with the weights in row blocks: sample s reads
// x + s * x_stride and writes y + s * y_stride (y's runs must not overlap
// x's). Each block of weights is read once for all of them.
void DenseForwardBlocksOfSamples(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                                 const double* x, std::size_t x_stride, double* y, std::size_t y_stride,
                                 std::size_t count);

using DenseRows = void (*)(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                           const double* x, double* y);
using DenseSamples = void (*)(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                              const double* x, std::size_t x_stride, double* y, std::size_t y_stride,
                              std::size_t count);

// One build of the kernel for one instruction set, on the calling thread
// alone.
struct DenseKernel {
    const char* name;       // "sse2" (or "baseline" off x86-64), "avx2", "avx512"
    DenseRows rows;         // row-major weights
    DenseRows blocks;       // weights in row blocks
    DenseSamples samples;   // weights in row blocks, several samples
    bool (*supported)();    // whether this processor runs it
};

// Every build, the baseline first.
std::span<const DenseKernel> DenseKernels();
// The build DenseForward uses here: the fastest this processor runs
// (instruction_sets.h).
const DenseKernel& ChosenDenseKernel();

}  // namespace korvid2::detail
