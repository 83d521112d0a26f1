// SPDX-License-Identifier: MIT
// Choosing the kernel build for this processor, and sharing a large layer
// out among the worker pool. Rows are cut into blocks; each row is summed
// by one thread in the kernel's fixed order, so the thread count never
// changes a result. See docs/runtime.md for the measurements behind the
// sizes below.
#include "kernels/dense.h"

#include <algorithm>
#include <array>

#include "kernels/dense_builds.h"
#include "kernels/dense_float_builds.h"
#include "kernels/dense_float_layout.h"
#include "kernels/dense_layout.h"
#include "kernels/instruction_sets.h"
#include "parallel/parallel.h"

namespace korvid2::detail {
namespace {

// A layer is shared out from kLayerSharedFrom products on (sharing.h), in
// parts of at least kPartMinimum products.
constexpr std::size_t kPartMinimum = std::size_t{1} << 16;
// More parts than threads, so that the caller and the workers that wake
// first take the parts of those that wake late (on a busy machine).
constexpr std::size_t kPartsPerThread = 4;

constexpr std::array kKernels{
    DenseKernel{kBaselineName, &DenseRowsSse2, &DenseBlocksSse2, &DenseBlocksOfSamplesSse2,
                [] { return Supports(InstructionSet::Baseline); }},
#if KORVID2_X86_64_BUILDS
    DenseKernel{"avx2", &DenseRowsAvx2, &DenseBlocksAvx2, &DenseBlocksOfSamplesAvx2,
                [] { return Supports(InstructionSet::Avx2); }},
    DenseKernel{"avx512", &DenseRowsAvx512, &DenseBlocksAvx512, &DenseBlocksOfSamplesAvx512,
                [] { return Supports(InstructionSet::Avx512); }},
#endif
};

constexpr std::array kFloatKernels{
    FloatDenseKernel{kBaselineName, 4, &DenseFloatPanelsSse2, &DenseFloatPanelsOfSamplesSse2,
                     [] { return Supports(InstructionSet::Baseline); }},
#if KORVID2_X86_64_BUILDS
    FloatDenseKernel{"avx2", 8, &DenseFloatPanelsAvx2, &DenseFloatPanelsOfSamplesAvx2,
                     [] { return Supports(InstructionSet::Avx2Fma); }},
    FloatDenseKernel{"avx512", 16, &DenseFloatPanelsAvx512, &DenseFloatPanelsOfSamplesAvx512,
                     [] { return Supports(InstructionSet::Avx512); }},
#endif
};

// Rows of a part for several samples in double: whole groups of three
// blocks of eight, the widest register block of the batched kernel
// (dense_blocks.inc), so that a part does not end in narrower groups.
constexpr std::size_t kPartRowsOfSamples = 3 * kBlockRows;

// Runs body(first, last) over rows [0, rows), on the calling thread for a
// small layer, else in parts of whole blocks of `unit` rows (so that each
// part runs the kernel's widest groups, and starts a block of its layout)
// among the pool. `products` is rows * cols * samples.
template <class Body>
void ShareRows(std::size_t rows, std::size_t products, const Body& body, std::size_t unit = kBlockRows) {
    const std::size_t threads = WorkerCount();
    if (products < kLayerSharedFrom || threads < 2 || rows < 16) {
        body(std::size_t{0}, rows);
        return;
    }
    const std::size_t parts = std::max<std::size_t>(
        1, std::min({threads * kPartsPerThread, products / kPartMinimum, rows / unit}));
    const std::size_t block = (rows / parts + unit - 1) / unit * unit;
    const std::size_t used = (rows + block - 1) / block;
    RunLayerInParallel(
        used,
        [&](std::size_t k) {
            const std::size_t first = k * block;
            body(first, std::min(rows, first + block));
        },
        products);
}

}  // namespace

std::span<const DenseKernel> DenseKernels() { return kKernels; }

const DenseKernel& ChosenDenseKernel() {
    static const DenseKernel& chosen = ChosenBuild(kKernels);
    return chosen;
}

std::span<const FloatDenseKernel> FloatDenseKernels() { return kFloatKernels; }

const FloatDenseKernel& ChosenFloatDenseKernel() {
    static const FloatDenseKernel& chosen = ChosenBuild(kFloatKernels);
    return chosen;
}

void DenseForward(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                  const double* x, double* y) {
    const DenseRows kernel = ChosenDenseKernel().rows;
    ShareRows(rows, rows * cols, [&](std::size_t first, std::size_t last) {
        kernel(weights + first * cols, biases + first, last - first, cols, x, y + first);
    });
}

// A part that starts a block of eight rows starts at the same place in
// both layouts (dense_layout.h), and is itself a layer in row blocks.
void DenseForwardBlocks(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                        const double* x, double* y) {
    const DenseRows kernel = ChosenDenseKernel().blocks;
    ShareRows(rows, rows * cols, [&](std::size_t first, std::size_t last) {
        kernel(weights + first * cols, biases + first, last - first, cols, x, y + first);
    });
}

void DenseForwardBlocksOfSamples(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                                 const double* x, std::size_t x_stride, double* y, std::size_t y_stride,
                                 std::size_t count) {
    const DenseSamples kernel = ChosenDenseKernel().samples;
    ShareRows(
        rows, rows * cols * count,
        [&](std::size_t first, std::size_t last) {
            kernel(weights + first * cols, biases + first, last - first, cols, x, x_stride, y + first, y_stride,
                   count);
        },
        kPartRowsOfSamples);
}

// Rows first..last (first the start of a panel) a panel at a time, the
// last panel first: each call sums its panel as the call for all the rows
// would (a layer's rows from a panel's start on are a layer in panels).
void FloatPanelsLastToFirst(FloatDenseRows one, std::size_t panel_rows, const float* weights, const float* biases,
                            std::size_t first, std::size_t last, std::size_t cols, const float* x, float* y) {
    std::size_t end = last;
    for (std::size_t start = first + (last - first - 1) / panel_rows * panel_rows;; start -= panel_rows) {
        one(weights + start * cols, biases + start, end - start, cols, x, y + start);
        if (start == first) return;
        end = start;
    }
}

void DenseForwardFloatPanels(const FloatDenseKernel& kernel, const float* weights, const float* biases,
                             std::size_t rows, std::size_t cols, const float* x, float* y, PanelOrder order) {
    const FloatDenseRows one = kernel.one;
    const std::size_t panel_rows = kFloatPanelVectors * kernel.lanes;
    ShareRows(
        rows, rows * cols,
        [&](std::size_t first, std::size_t last) {
            if (order == PanelOrder::LastToFirst && last - first > panel_rows) {
                FloatPanelsLastToFirst(one, panel_rows, weights, biases, first, last, cols, x, y);
            } else {
                one(weights + first * cols, biases + first, last - first, cols, x, y + first);
            }
        },
        panel_rows);
}

void DenseForwardFloatPanelsOfSamples(const FloatDenseKernel& kernel, const float* weights, const float* biases,
                                      std::size_t rows, std::size_t cols, const float* x, std::size_t x_stride,
                                      float* y, std::size_t y_stride, std::size_t count) {
    const FloatDenseSamples samples = kernel.samples;
    ShareRows(
        rows, rows * cols * count,
        [&](std::size_t first, std::size_t last) {
            samples(weights + first * cols, biases + first, last - first, cols, x, x_stride, y + first, y_stride,
                    count);
        },
        kFloatPanelVectors * kernel.lanes);
}

}  // namespace korvid2::detail
