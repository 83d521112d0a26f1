// SPDX-License-Identifier: MIT
// The float kernel keeps each sum within its documented bound of the exact
// sum of the same float numbers, and gives a sample fired among others the
// bits it gets alone, for every build this processor runs and
// for its source at every vector width (so the AVX-512 build's source is
// checked on machines without AVX-512 too), for a sample alone and for
// every count of samples around the kernel's group sizes, with rows that
// end inside a panel and inside a vector, and for a layer shared out among
// threads (which must give the calling thread's bits: each row is summed
// by one thread).
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parallel/sharing.h"
#include "kernels/dense.h"
#include "kernels/dense_float_layout.h"

namespace korvid2::detail {
namespace {
// The kernel's source, built here for this file's (baseline) target at
// every width.
#include "kernels/dense_float.inc"
}  // namespace

namespace {

struct Shape {
    std::size_t rows;
    std::size_t cols;
};

// Magnitudes over many orders and both signs, so that cancellation shows.
struct FloatCase {
    std::vector<float> w, b, x;  // w row-major
};

FloatCase RandomLayer(Shape shape, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-20, 20);
    auto draw = [&] { return std::ldexp(mantissa(random), exponent(random)); };
    FloatCase layer;
    layer.w.resize(shape.rows * shape.cols);
    layer.b.resize(shape.rows);
    layer.x.resize(shape.cols);
    for (float& v : layer.w) v = draw();
    for (float& v : layer.b) v = draw();
    for (float& v : layer.x) v = draw();
    return layer;
}

FloatWeights InPanels(const FloatCase& layer, Shape shape, std::size_t lanes) {
    return InFloatPanels(FloatPanels{lanes}, shape.rows, shape.cols,
                         [&](std::size_t i, std::size_t j) { return layer.w[i * shape.cols + j]; });
}

// Against the exact sums, in long double (whose 64-bit significand holds
// every product of two floats exactly, and whose sums of these terms err
// far below the bound).
::testing::AssertionResult WithinFloatBound(const FloatCase& layer, const float* x, Shape shape, const float* y) {
    for (std::size_t i = 0; i < shape.rows; ++i) {
        long double exact = layer.b[i];
        long double magnitude = std::fabs(layer.b[i]);
        for (std::size_t j = 0; j < shape.cols; ++j) {
            const long double product = static_cast<long double>(layer.w[i * shape.cols + j]) * x[j];
            exact += product;
            magnitude += std::fabs(product);
        }
        const long double bound =
            (static_cast<long double>(shape.cols) + kFloatSumUnits) * std::ldexp(1.0L, -24) * magnitude;
        if (!(std::fabs(y[i] - exact) <= bound)) {
            return ::testing::AssertionFailure() << "row " << i << ": " << y[i] << " is "
                                                 << static_cast<double>(std::fabs(y[i] - exact))
                                                 << " from the exact sum, beyond " << static_cast<double>(bound);
        }
    }
    return ::testing::AssertionSuccess();
}

struct Build {
    std::string name;
    std::size_t lanes;
    FloatDenseRows one;
    FloatDenseSamples samples;
};

// Inputs and outputs a few floats apart beyond their rows, so that a
// kernel that reads or writes past them shows.
constexpr std::size_t kGap = 3;
constexpr float kUntouched = -7.0f;

void CheckBuild(const Build& build, Shape shape) {
    const FloatCase layer = RandomLayer(shape, shape.rows * 77 + shape.cols);
    const FloatWeights panels = InPanels(layer, shape, build.lanes);
    std::vector<float> y(shape.rows + kGap, kUntouched);
    build.one(panels.data(), layer.b.data(), shape.rows, shape.cols, layer.x.data(), y.data());
    EXPECT_TRUE(WithinFloatBound(layer, layer.x.data(), shape, y.data())) << shape.rows << " x " << shape.cols;
    EXPECT_EQ(y[shape.rows], kUntouched) << "wrote past the outputs";
    // Every count up to and past two of the widest group of samples.
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{5}, std::size_t{7},
                                    std::size_t{13}}) {
        const std::size_t x_stride = shape.cols + kGap, y_stride = shape.rows + kGap;
        std::vector<float> xs(count * x_stride, 1e30f);
        for (std::size_t s = 0; s < count; ++s) {
            for (std::size_t j = 0; j < shape.cols; ++j) {
                xs[s * x_stride + j] = layer.x[j] * static_cast<float>(s % 2 == 0 ? 1 + s : -0.5 * s);
            }
        }
        std::vector<float> ys(count * y_stride, kUntouched);
        build.samples(panels.data(), layer.b.data(), shape.rows, shape.cols, xs.data(), x_stride, ys.data(), y_stride,
                      count);
        for (std::size_t s = 0; s < count; ++s) {
            EXPECT_TRUE(WithinFloatBound(layer, xs.data() + s * x_stride, shape, ys.data() + s * y_stride))
                << shape.rows << " x " << shape.cols << ", sample " << s << " of " << count;
            EXPECT_EQ(ys[s * y_stride + shape.rows], kUntouched) << "wrote past sample " << s << "'s outputs";
            build.one(panels.data(), layer.b.data(), shape.rows, shape.cols, xs.data() + s * x_stride, y.data());
            EXPECT_EQ(std::memcmp(y.data(), ys.data() + s * y_stride, shape.rows * sizeof(float)), 0)
                << shape.rows << " x " << shape.cols << ": sample " << s << " of " << count
                << " differs from the same sample alone";
        }
    }
}

// Rows that end in every part of a panel of every width (one row, inside
// the first vector, at a vector's end, inside the last panel), columns
// odd and even, fewer than any chain count and many.
const Shape kShapes[] = {{1, 1},   {1, 2},    {2, 1},    {3, 3},     {5, 7},    {7, 5},    {15, 9},
                         {16, 16}, {17, 33},  {31, 16},  {33, 17},   {48, 2},   {63, 10},  {64, 3},
                         {65, 11}, {100, 10}, {101, 64}, {129, 300}, {256, 101}};

std::vector<Build> EveryWidthOfTheSource() {
    return {{"source, 4 lanes", 4, &DenseFloatPanelsOfWidth<4>, &DenseFloatPanelsOfSamplesOfWidth<4>},
            {"source, 8 lanes", 8, &DenseFloatPanelsOfWidth<8>, &DenseFloatPanelsOfSamplesOfWidth<8>},
            {"source, 16 lanes", 16, &DenseFloatPanelsOfWidth<16>, &DenseFloatPanelsOfSamplesOfWidth<16>}};
}

TEST(DenseFloatKernel, EveryBuildKeepsWithinItsBound) {
    std::vector<Build> builds = EveryWidthOfTheSource();
    std::string checked;
    for (const FloatDenseKernel& kernel : FloatDenseKernels()) {
        if (!kernel.supported()) continue;
        builds.push_back({kernel.name, kernel.lanes, kernel.one, kernel.samples});
        checked += std::string(checked.empty() ? "" : ", ") + kernel.name;
    }
    RecordProperty("builds_checked", checked);
    EXPECT_NE(checked.find(FloatDenseKernels().front().name), std::string::npos) << "the baseline build always runs";
    for (const Build& build : builds) {
        SCOPED_TRACE(build.name);
        for (const Shape shape : kShapes) CheckBuild(build, shape);
    }
}

TEST(DenseFloatKernel, PanelsHoldEveryWeightOnceAndPadWithZeros) {
    for (const std::size_t lanes : {4u, 8u, 16u}) {
        const FloatPanels panels{lanes};
        for (const Shape shape : kShapes) {
            std::vector<int> seen(panels.Size(shape.rows, shape.cols), 0);
            ASSERT_GE(seen.size(), shape.rows * shape.cols);
            FloatCase layer;
            layer.w.resize(shape.rows * shape.cols);
            for (std::size_t k = 0; k < layer.w.size(); ++k) layer.w[k] = static_cast<float>(k + 1);
            const FloatWeights laid = InPanels(layer, shape, lanes);
            ASSERT_EQ(laid.size(), seen.size());
            for (std::size_t i = 0; i < shape.rows; ++i) {
                for (std::size_t j = 0; j < shape.cols; ++j) {
                    const std::size_t at = panels.Index(shape.rows, shape.cols, i, j);
                    ASSERT_LT(at, seen.size());
                    EXPECT_EQ(laid[at], layer.w[i * shape.cols + j]);
                    ++seen[at];
                }
            }
            for (std::size_t k = 0; k < seen.size(); ++k) {
                ASSERT_LE(seen[k], 1) << lanes << " lanes, " << shape.rows << " x " << shape.cols << " at " << k;
                if (seen[k] == 0) {
                    EXPECT_EQ(laid[k], 0.0f) << "padding at " << k;
                }
            }
        }
    }
}

// A large layer shared among the pool gives, row for row, the bits the
// chosen build gives on the calling thread, for one sample and several.
TEST(DenseFloatKernel, SharingALayerAmongThreadsChangesNoBit) {
    const FloatDenseKernel& kernel = ChosenFloatDenseKernel();
    // Each at least kLayerSharedFrom products, so that it is shared out.
    for (const Shape shape : {Shape{1500, 1500}, Shape{4099, 530}, Shape{2048, 1031}}) {
        ASSERT_GE(shape.rows * shape.cols, kLayerSharedFrom);
        const FloatCase layer = RandomLayer(shape, shape.rows + shape.cols);
        const FloatWeights panels = InPanels(layer, shape, kernel.lanes);
        std::vector<float> alone(shape.rows), shared(shape.rows, kUntouched);
        kernel.one(panels.data(), layer.b.data(), shape.rows, shape.cols, layer.x.data(), alone.data());
        DenseForwardFloatPanels(kernel, panels.data(), layer.b.data(), shape.rows, shape.cols, layer.x.data(),
                                shared.data());
        EXPECT_EQ(std::memcmp(alone.data(), shared.data(), alone.size() * sizeof(float)), 0)
            << shape.rows << " x " << shape.cols;
        EXPECT_TRUE(WithinFloatBound(layer, layer.x.data(), shape, shared.data())) << shape.rows << " x " << shape.cols;
        constexpr std::size_t kCount = 7;
        std::vector<float> xs(kCount * shape.cols), together(kCount * shape.rows, kUntouched),
            each(kCount * shape.rows);
        for (std::size_t k = 0; k < xs.size(); ++k) xs[k] = layer.x[k % shape.cols] * static_cast<float>(1 + k % 5);
        kernel.samples(panels.data(), layer.b.data(), shape.rows, shape.cols, xs.data(), shape.cols, each.data(),
                       shape.rows, kCount);
        DenseForwardFloatPanelsOfSamples(kernel, panels.data(), layer.b.data(), shape.rows, shape.cols, xs.data(),
                                         shape.cols, together.data(), shape.rows, kCount);
        EXPECT_EQ(std::memcmp(each.data(), together.data(), each.size() * sizeof(float)), 0)
            << shape.rows << " x " << shape.cols << ", " << kCount << " samples";
    }
}

// Reading the panels last to first gives every row the bits of the first
// to last order, on one thread and with a layer shared among threads
// (whose parts each take their panels last to first), and writes no
// output beyond the layer's rows.
TEST(DenseFloatKernel, PanelOrderChangesNoBit) {
    const FloatDenseKernel& kernel = ChosenFloatDenseKernel();
    const std::size_t panel = kFloatPanelVectors * kernel.lanes;
    // One panel, one and a row, whole panels, a last panel cut inside a
    // vector, and one large enough to be shared out.
    for (const Shape shape : {Shape{panel, 9}, Shape{panel + 1, 7}, Shape{4 * panel, 33}, Shape{3 * panel + 5, 101},
                              Shape{1500, 1500}}) {
        const FloatCase layer = RandomLayer(shape, shape.rows * 3 + shape.cols);
        const FloatWeights panels = InPanels(layer, shape, kernel.lanes);
        std::vector<float> forward(shape.rows + kGap, kUntouched), backward(shape.rows + kGap, kUntouched);
        DenseForwardFloatPanels(kernel, panels.data(), layer.b.data(), shape.rows, shape.cols, layer.x.data(),
                                forward.data(), PanelOrder::FirstToLast);
        DenseForwardFloatPanels(kernel, panels.data(), layer.b.data(), shape.rows, shape.cols, layer.x.data(),
                                backward.data(), PanelOrder::LastToFirst);
        EXPECT_EQ(std::memcmp(forward.data(), backward.data(), shape.rows * sizeof(float)), 0)
            << shape.rows << " x " << shape.cols;
        EXPECT_EQ(backward[shape.rows], kUntouched) << shape.rows << " x " << shape.cols << ": wrote past the outputs";
        EXPECT_TRUE(WithinFloatBound(layer, layer.x.data(), shape, backward.data())) << shape.rows << " x " << shape.cols;
    }
}

}  // namespace
}  // namespace korvid2::detail
