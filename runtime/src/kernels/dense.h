// SPDX-License-Identifier: MIT
// The dense kernel: y = W x + b for one layer, W row-major.
#pragma once

#include <cstddef>
#include <span>

namespace korvid2::detail {

// rows x cols weights; x has cols values, b and y rows values. y must not
// overlap x. Large layers are shared out among the worker pool by rows.
// The result is the same, bit for bit, on every processor, whichever
// kernel below runs, and for every number of threads.
void DenseForward(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                  const double* x, double* y);

using DenseRows = void (*)(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                           const double* x, double* y);

// One build of the kernel for one instruction set.
struct DenseKernel {
    const char* name;       // "sse2", "avx2", "avx512"
    DenseRows rows;         // on the calling thread alone
    bool (*supported)();    // whether this processor runs it
};

// Every build, the baseline (SSE2, which every x86-64 processor has) first.
std::span<const DenseKernel> DenseKernels();
// The fastest build this processor runs; DenseForward uses it.
const DenseKernel& ChosenDenseKernel();

}  // namespace korvid2::detail
