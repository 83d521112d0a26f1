// SPDX-License-Identifier: MIT
// The dense kernel gives the same bits as a plain loop in its documented
// order of additions, for every build this processor runs, for every
// vector width of its source (so the AVX-512 build's source is checked on
// machines without AVX-512 too), with the weights row-major or in row
// blocks, for a sample alone or among others, and whether or not a layer
// is shared out among threads. (The float kernel: dense_float_test.cpp.)
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parallel/sharing.h"
#include "kernels/dense.h"
#include "kernels/dense_layout.h"

namespace korvid2::detail {
namespace {
// The kernel's source, built here for this file's (baseline) target at
// every width.
#include "kernels/dense_rows.inc"
#include "kernels/dense_blocks.inc"
}  // namespace

namespace {

// The order of additions the kernel promises: even columns in one chain,
// odd ones in another, then bias + (even + odd).
void PlainLoop(const double* w, const double* b, std::size_t rows, std::size_t cols, const double* x, double* y) {
    for (std::size_t i = 0; i < rows; ++i) {
        double even = 0.0;
        double odd = 0.0;
        for (std::size_t j = 0; j < cols; ++j) (j % 2 == 0 ? even : odd) += w[i * cols + j] * x[j];
        y[i] = b[i] + (even + odd);
    }
}

struct Shape {
    std::size_t rows;
    std::size_t cols;
};

struct Layer {
    std::vector<double> w, b, x;
};

// Magnitudes over many orders, so that the order of additions shows in
// the last bits; now and then an infinite input, as an overflowing layer
// hands on, whose NaN (inf - inf) or inf must come through.
Layer RandomLayer(Shape shape, std::uint64_t seed, bool with_infinities) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    auto draw = [&] { return std::ldexp(mantissa(random), exponent(random)); };
    Layer layer;
    layer.w.resize(shape.rows * shape.cols);
    layer.b.resize(shape.rows);
    layer.x.resize(shape.cols);
    for (double& v : layer.w) v = draw();
    for (double& v : layer.b) v = draw();
    for (double& v : layer.x) v = draw();
    if (with_infinities && shape.cols > 2) {
        layer.x[1] = std::numeric_limits<double>::infinity();
        layer.x[shape.cols - 1] = -std::numeric_limits<double>::infinity();
    }
    return layer;
}

// Bit for bit, NaN for NaN.
::testing::AssertionResult SameBits(const std::vector<double>& got, const std::vector<double>& expected) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const bool both_nan = std::isnan(got[i]) && std::isnan(expected[i]);
        if (!both_nan && std::memcmp(&got[i], &expected[i], sizeof(double)) != 0) {
            return ::testing::AssertionFailure() << "row " << i << ": " << got[i] << " instead of " << expected[i];
        }
    }
    return ::testing::AssertionSuccess();
}

using KernelFunction = void (*)(const double*, const double*, std::size_t, std::size_t, const double*, double*);
using SamplesFunction = void (*)(const double*, const double*, std::size_t, std::size_t, const double*, std::size_t,
                                 double*, std::size_t, std::size_t);

std::vector<double> InRowBlocks(std::vector<double> w, Shape shape) {
    ToRowBlocks(w.data(), shape.rows, shape.cols);
    return w;
}

void CheckAgainstPlainLoop(KernelFunction kernel, Shape shape, bool row_blocks = false) {
    for (const bool infinities : {false, true}) {
        const Layer layer = RandomLayer(shape, shape.rows * 1000 + shape.cols, infinities);
        std::vector<double> expected(shape.rows), got(shape.rows, -1.0);
        PlainLoop(layer.w.data(), layer.b.data(), shape.rows, shape.cols, layer.x.data(), expected.data());
        const std::vector<double> w = row_blocks ? InRowBlocks(layer.w, shape) : layer.w;
        kernel(w.data(), layer.b.data(), shape.rows, shape.cols, layer.x.data(), got.data());
        EXPECT_TRUE(SameBits(got, expected)) << shape.rows << " x " << shape.cols << (infinities ? ", infinite inputs" : "")
                                             << (row_blocks ? ", row blocks" : "");
    }
}

// Samples fired together, each with its own input (some infinite), give
// each one's plain-loop bits; the strides leave gaps that must stay as
// they were. Every remainder of the widest group of samples (4, 3), and
// counts past a chunk of them (kChunkSamples, 64).
void CheckSamplesAgainstPlainLoop(SamplesFunction kernel, Shape shape) {
    constexpr std::size_t kCounts[] = {1, 2, 3, 5, 8, 11, 17, 70};
    for (const std::size_t count : kCounts) {
        const Layer layer = RandomLayer(shape, shape.rows * 31 + shape.cols, false);
        const std::size_t x_stride = shape.cols + 3;
        const std::size_t y_stride = shape.rows + 1;
        std::vector<double> x(count * x_stride, 7.0);
        std::mt19937_64 random(count);
        std::uniform_real_distribution<double> draw(-4.0, 4.0);
        for (std::size_t s = 0; s < count; ++s) {
            for (std::size_t j = 0; j < shape.cols; ++j) x[s * x_stride + j] = draw(random) * layer.x[j];
        }
        if (count > 2) x[2 * x_stride] = std::numeric_limits<double>::infinity();
        const std::vector<double> w = InRowBlocks(layer.w, shape);
        std::vector<double> got(count * y_stride, -1.0);
        kernel(w.data(), layer.b.data(), shape.rows, shape.cols, x.data(), x_stride, got.data(), y_stride, count);
        for (std::size_t s = 0; s < count; ++s) {
            std::vector<double> expected(shape.rows);
            PlainLoop(layer.w.data(), layer.b.data(), shape.rows, shape.cols, x.data() + s * x_stride, expected.data());
            const std::vector<double> row(got.begin() + s * y_stride, got.begin() + s * y_stride + shape.rows);
            EXPECT_TRUE(SameBits(row, expected)) << shape.rows << " x " << shape.cols << ", sample " << s << " of " << count;
            EXPECT_EQ(got[s * y_stride + shape.rows], -1.0) << "wrote past a sample's outputs";
        }
    }
}

// Every remainder of rows and columns against each width and group size:
// rows in 1 to 5 blocks of eight and more, with and without a short last
// block; columns within one span of the batched kernel (kSpanColumns,
// 128) and past one or two, in even and odd counts.
const Shape kShapes[] = {{1, 1},   {1, 2},    {2, 1},    {1, 20},  {3, 3},    {5, 7},     {7, 5},    {20, 10},
                         {16, 9},  {17, 33},  {31, 16},  {33, 17}, {100, 10}, {101, 64},  {8, 100},  {15, 257},
                         {64, 3},  {256, 101}, {24, 128}, {40, 129}, {47, 300}, {56, 256}};

TEST(DenseKernel, EveryBuildThisProcessorRunsGivesThePlainLoopsBits) {
    std::string checked;
    for (const DenseKernel& kernel : DenseKernels()) {
        if (!kernel.supported()) continue;
        checked += std::string(checked.empty() ? "" : ", ") + kernel.name;
        SCOPED_TRACE(kernel.name);
        for (const Shape shape : kShapes) {
            CheckAgainstPlainLoop(kernel.rows, shape);
            CheckAgainstPlainLoop(kernel.blocks, shape, true);
            CheckSamplesAgainstPlainLoop(kernel.samples, shape);
        }
    }
    RecordProperty("builds_checked", checked);
    EXPECT_NE(checked.find(DenseKernels().front().name), std::string::npos) << "the baseline build always runs";
}

TEST(DenseKernel, TheSourceGivesThePlainLoopsBitsAtEveryWidth) {
    for (const Shape shape : kShapes) {
        CheckAgainstPlainLoop(&DenseRowsOfWidth<2>, shape);
        CheckAgainstPlainLoop(&DenseRowsOfWidth<4>, shape);
        CheckAgainstPlainLoop(&DenseRowsOfWidth<8>, shape);
        CheckAgainstPlainLoop(&DenseBlocksOfWidth<2>, shape, true);
        CheckAgainstPlainLoop(&DenseBlocksOfWidth<4>, shape, true);
        CheckAgainstPlainLoop(&DenseBlocksOfWidth<8>, shape, true);
        CheckSamplesAgainstPlainLoop(&DenseBlocksOfSamplesOfWidth<2>, shape);
        CheckSamplesAgainstPlainLoop(&DenseBlocksOfSamplesOfWidth<4>, shape);
        CheckSamplesAgainstPlainLoop(&DenseBlocksOfSamplesOfWidth<8>, shape);
    }
}

TEST(DenseKernel, RowBlocksHoldEveryWeightOnceAndComeBack) {
    for (const Shape shape : kShapes) {
        std::vector<double> w(shape.rows * shape.cols);
        for (std::size_t k = 0; k < w.size(); ++k) w[k] = static_cast<double>(k);
        const std::vector<double> blocks = InRowBlocks(w, shape);
        for (std::size_t i = 0; i < shape.rows; ++i) {
            for (std::size_t j = 0; j < shape.cols; ++j) {
                ASSERT_EQ(blocks[RowBlockIndex(shape.rows, shape.cols, i, j)], w[i * shape.cols + j])
                    << shape.rows << " x " << shape.cols << " at " << i << ", " << j;
            }
        }
        std::vector<double> back = blocks;
        FromRowBlocks(back.data(), shape.rows, shape.cols);
        EXPECT_EQ(back, w) << shape.rows << " x " << shape.cols;
    }
}

TEST(DenseKernel, SharingALayerAmongThreadsChangesNoBit) {
    // Each at least kLayerSharedFrom products, so that it is shared out.
    for (const Shape shape : {Shape{2048, 1031}, Shape{1500, 1500}, Shape{1031, 2048}, Shape{4099, 530}}) {
        ASSERT_GE(shape.rows * shape.cols, kLayerSharedFrom);
        const Layer layer = RandomLayer(shape, shape.rows + shape.cols, false);
        const std::vector<double> blocks = InRowBlocks(layer.w, shape);
        std::vector<double> alone(shape.rows), shared(shape.rows, -1.0), shared_blocks(shape.rows, -1.0);
        ChosenDenseKernel().rows(layer.w.data(), layer.b.data(), shape.rows, shape.cols, layer.x.data(), alone.data());
        DenseForward(layer.w.data(), layer.b.data(), shape.rows, shape.cols, layer.x.data(), shared.data());
        DenseForwardBlocks(blocks.data(), layer.b.data(), shape.rows, shape.cols, layer.x.data(), shared_blocks.data());
        EXPECT_TRUE(SameBits(shared, alone)) << shape.rows << " x " << shape.cols;
        EXPECT_TRUE(SameBits(shared_blocks, alone)) << shape.rows << " x " << shape.cols << ", row blocks";
        constexpr std::size_t kCount = 6;
        std::vector<double> xs(kCount * shape.cols), ys(kCount * shape.rows, -1.0);
        for (std::size_t s = 0; s < kCount; ++s) std::copy(layer.x.begin(), layer.x.end(), xs.begin() + s * shape.cols);
        DenseForwardBlocksOfSamples(blocks.data(), layer.b.data(), shape.rows, shape.cols, xs.data(), shape.cols,
                                    ys.data(), shape.rows, kCount);
        for (std::size_t s = 0; s < kCount; ++s) {
            EXPECT_TRUE(SameBits({ys.begin() + s * shape.rows, ys.begin() + (s + 1) * shape.rows}, alone))
                << shape.rows << " x " << shape.cols << ", sample " << s << " of a shared batch";
        }
    }
}

}  // namespace
}  // namespace korvid2::detail
