// SPDX-License-Identifier: MIT
// The dense kernel gives the same bits as a plain loop in its documented
// order of additions, for every build this processor runs, for every
// vector width of its source (so the AVX-512 build's source is checked on
// machines without AVX-512 too), and whether or not a layer is shared out
// among threads.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/dense.h"

namespace korvid2::detail {
namespace {
// The kernel's source, built here for this file's (baseline) target at
// every width.
#include "kernels/dense_rows.inc"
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

void CheckAgainstPlainLoop(KernelFunction kernel, Shape shape) {
    for (const bool infinities : {false, true}) {
        const Layer layer = RandomLayer(shape, shape.rows * 1000 + shape.cols, infinities);
        std::vector<double> expected(shape.rows), got(shape.rows, -1.0);
        PlainLoop(layer.w.data(), layer.b.data(), shape.rows, shape.cols, layer.x.data(), expected.data());
        kernel(layer.w.data(), layer.b.data(), shape.rows, shape.cols, layer.x.data(), got.data());
        EXPECT_TRUE(SameBits(got, expected)) << shape.rows << " x " << shape.cols << (infinities ? ", infinite inputs" : "");
    }
}

// Every remainder of rows and columns against each width and group size.
const Shape kShapes[] = {{1, 1},  {1, 2},    {2, 1},   {1, 20},  {3, 3},    {5, 7},    {7, 5},   {20, 10},
                         {16, 9}, {17, 33},  {31, 16}, {33, 17}, {100, 10}, {101, 64}, {8, 100}, {15, 257},
                         {64, 3}, {256, 101}};

TEST(DenseKernel, EveryBuildThisProcessorRunsGivesThePlainLoopsBits) {
    std::string checked;
    for (const DenseKernel& kernel : DenseKernels()) {
        if (!kernel.supported()) continue;
        checked += std::string(checked.empty() ? "" : ", ") + kernel.name;
        SCOPED_TRACE(kernel.name);
        for (const Shape shape : kShapes) CheckAgainstPlainLoop(kernel.rows, shape);
    }
    RecordProperty("builds_checked", checked);
    EXPECT_NE(checked.find("sse2"), std::string::npos) << "the baseline build always runs";
}

TEST(DenseKernel, TheSourceGivesThePlainLoopsBitsAtEveryWidth) {
    for (const Shape shape : kShapes) {
        CheckAgainstPlainLoop(&DenseRowsOfWidth<2>, shape);
        CheckAgainstPlainLoop(&DenseRowsOfWidth<4>, shape);
        CheckAgainstPlainLoop(&DenseRowsOfWidth<8>, shape);
    }
}

TEST(DenseKernel, SharingALayerAmongThreadsChangesNoBit) {
    for (const Shape shape : {Shape{2048, 101}, Shape{1000, 1000}, Shape{101, 2048}, Shape{4099, 77}}) {
        const Layer layer = RandomLayer(shape, shape.rows + shape.cols, false);
        std::vector<double> alone(shape.rows), shared(shape.rows, -1.0);
        ChosenDenseKernel().rows(layer.w.data(), layer.b.data(), shape.rows, shape.cols, layer.x.data(), alone.data());
        DenseForward(layer.w.data(), layer.b.data(), shape.rows, shape.cols, layer.x.data(), shared.data());
        EXPECT_TRUE(SameBits(shared, alone)) << shape.rows << " x " << shape.cols;
    }
}

}  // namespace
}  // namespace korvid2::detail
