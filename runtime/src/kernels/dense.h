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

// In float, weights in the panels of the build that runs them
// (dense_float_layout.h): y = W x + b with products fused into their adds
// where the processor has FMA, in an order of additions that differs
// between builds. Each sum keeps within
//     |y - s| <= (cols + 2) 2^-24 (sum over j of |w_j x_j| + |b|)
// of s, the exact sum of the same float weights, inputs and bias
// (kFloatSumUnits below: a sum of n + 1 terms in any order errs by at most
// n u relative to the sum of magnitudes, u = 2^-24, and each product's
// rounding, where not fused, adds at most u more).
inline constexpr double kFloatSumUnits = 2.0;  // the bound's (cols + kFloatSumUnits)

using FloatDenseRows = void (*)(const float* weights, const float* biases, std::size_t rows, std::size_t cols,
                                const float* x, float* y);
using FloatDenseSamples = void (*)(const float* weights, const float* biases, std::size_t rows, std::size_t cols,
                                   const float* x, std::size_t x_stride, float* y, std::size_t y_stride,
                                   std::size_t count);

struct FloatDenseKernel {
    const char* name;            // the baseline's name, "avx2" (with FMA) or "avx512"
    std::size_t lanes;           // floats per vector: its panels (dense_float_layout.h)
    FloatDenseRows one;          // one sample, on the calling thread
    FloatDenseSamples samples;   // several samples, on the calling thread
    bool (*supported)();
};

// Every float build, the baseline first; and the one used here (see
// dense.cpp for how it is chosen).
std::span<const FloatDenseKernel> FloatDenseKernels();
const FloatDenseKernel& ChosenFloatDenseKernel();

// The order a layer's panels are read in. Each panel's sums are the same
// in either order, bit for bit; what differs is which weights the caches
// still hold. A fire streams every layer's weights, and where they are a
// little larger than a core's L2 (the 512 network's 1.4 MB against 1 MB)
// reading them in the same order every time finds none of them there: the
// last ones read push out the first, which are needed first next time.
// Reading every other fire's panels last to first starts it on the panels
// the fire before read last, still in L2 (docs/benchmarks.md, "The float
// kernel").
enum class PanelOrder { FirstToLast, LastToFirst };

// `kernel` over a whole layer in its panels, a large layer shared out
// among the worker pool by whole panels, as in double (each part in
// `order`); sample s of several reads x + s * x_stride and writes
// y + s * y_stride.
void DenseForwardFloatPanels(const FloatDenseKernel& kernel, const float* weights, const float* biases,
                             std::size_t rows, std::size_t cols, const float* x, float* y,
                             PanelOrder order = PanelOrder::FirstToLast);
void DenseForwardFloatPanelsOfSamples(const FloatDenseKernel& kernel, const float* weights, const float* biases,
                                      std::size_t rows, std::size_t cols, const float* x, std::size_t x_stride,
                                      float* y, std::size_t y_stride, std::size_t count);

}  // namespace korvid2::detail
