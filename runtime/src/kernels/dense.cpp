// SPDX-License-Identifier: MIT
// Choosing the kernel build for this processor, and sharing a large layer
// out among the worker pool. Rows are cut into blocks; each row is summed
// by one thread in the kernel's fixed order, so the thread count never
// changes a result. See docs/runtime.md for the measurements behind the
// sizes below.
#include "kernels/dense.h"

#include <algorithm>
#include <array>
#include <bit>

#include "kernels/dense_builds.h"
#include "kernels/instruction_sets.h"
#include "parallel/parallel.h"

namespace korvid2::detail {
namespace {

// A layer is shared out from this many weights on, in parts of at least
// kPartMinimum weights: below that, waking a worker costs more than the
// part it would take.
constexpr std::size_t kParallelMinimum = std::size_t{1} << 17;
constexpr std::size_t kPartMinimum = std::size_t{1} << 16;
// More parts than threads, so that the caller and the workers that wake
// first take the parts of those that wake late (on a busy machine).
constexpr std::size_t kPartsPerThread = 4;

// A layer may run on fewer threads than all: a large one bound by the
// memory bandwidth gains little from the last few.
struct LayerSharing : Sharing {
    LayerSharing() : Sharing(Steps::Halving) {}
};

constexpr std::array kKernels{
    DenseKernel{"sse2", &DenseRowsSse2, [] { return Supports(InstructionSet::Sse2); }},
    DenseKernel{"avx2", &DenseRowsAvx2, [] { return Supports(InstructionSet::Avx2); }},
    DenseKernel{"avx512", &DenseRowsAvx512, [] { return Supports(InstructionSet::Avx512); }},
};

const DenseKernel& Choose() {
    const DenseKernel* chosen = &kKernels.front();
    for (const DenseKernel& kernel : kKernels) {
        if (kernel.supported()) chosen = &kernel;
    }
    return *chosen;
}

}  // namespace

std::span<const DenseKernel> DenseKernels() { return kKernels; }

const DenseKernel& ChosenDenseKernel() {
    static const DenseKernel& chosen = Choose();
    return chosen;
}

void DenseForward(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                  const double* x, double* y) {
    const DenseRows kernel = ChosenDenseKernel().rows;
    const std::size_t size = rows * cols;
    const std::size_t threads = WorkerCount();
    if (size < kParallelMinimum || threads < 2 || rows < 16) {
        kernel(weights, biases, rows, cols, x, y);
        return;
    }
    const std::size_t parts = std::min({threads * kPartsPerThread, size / kPartMinimum, rows / 8});
    // Blocks of whole groups of eight rows, so that each part runs the
    // kernel's widest groups.
    const std::size_t block = (rows / parts + 7) / 8 * 8;
    const std::size_t used = (rows + block - 1) / block;
    // What sharing pays is judged per size of layer (by powers of two).
    static std::array<LayerSharing, 64> sharing_by_size;
    RunInParallel(
        used,
        [&](std::size_t k) {
            const std::size_t first = k * block;
            const std::size_t last = std::min(rows, first + block);
            kernel(weights + first * cols, biases + first, last - first, cols, x, y + first);
        },
        &sharing_by_size[std::bit_width(size)], static_cast<double>(size));
}

}  // namespace korvid2::detail
