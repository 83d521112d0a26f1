// SPDX-License-Identifier: MIT
// Float32 against double: every output within the bound docs/runtime.md
// states, propagated layer by layer from the double values (each sum's
// error from its inputs' errors, the rounding of the weights and of the
// float additions; each function's slope; the rounding of each result),
// on every activation function, mixed layers, steepness, layers that read
// all earlier values, graphs (sources concatenated, values added, several
// outputs) and scaling.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/dense.h"
#include "korvid2/fire.h"
#include "korvid2/network.h"
#include "model/activation.h"
#include "model/fire_rows.h"
#include "model/scaling.h"
#include "support/random_network.h"

namespace korvid2 {
namespace {

constexpr double kUnit = 0x1p-24;  // float's unit roundoff
// What the double functions themselves may be off by, far below float's.
constexpr double kDoubleSlack = 1e-12;

double Gamma(std::size_t k) { return static_cast<double>(k) * kUnit / (1.0 - static_cast<double>(k) * kUnit); }

// The most a function's result changes per unit change of its argument;
// negative for the threshold functions, whose results jump by that much.
// (LayerNorm, layer-wide, is bounded in FireLayer.)
double SlopeOf(Activation f, const ActivationParameters& p) {
    switch (f) {
        case Activation::Silu:
        case Activation::Mish: return 1.1;
        case Activation::GeluTanh: return 1.13;
        case Activation::HardSigmoid: return std::abs(p.a);
        case Activation::HardSwish: return std::max({1.0, std::abs(2.0 - p.b), std::abs(p.b)});
        case Activation::Logistic: return 0.25;
        case Activation::LeakyRelu:
        case Activation::Elu: return std::max(1.0, std::abs(p.a));
        case Activation::Selu: return std::abs(p.b) * std::max(1.0, std::abs(p.a));
        case Activation::Gelu: return 1.13;
        case Activation::FannSigmoid:
        case Activation::FannElliot:
        case Activation::FannSin:
        case Activation::FannCos: return 0.5;
        case Activation::FannGaussian: return 0.86;
        case Activation::FannGaussianSymmetric: return 1.72;
        case Activation::FannGaussianStepwise: return 0.0;
        case Activation::FannThreshold: return -1.0;
        case Activation::FannThresholdSymmetric: return -2.0;
        default: return 1.0;  // linear, tanh, ReLU, softplus, clip, FANN's others
    }
}

// One layer's double values and the bound on how far the float ones lie.
struct Bounded {
    std::vector<double> value;
    std::vector<double> error;
};

// `adds` are the values the layer adds to its sums (each a float addition
// that rounds), with their errors.
Bounded FireLayer(const Layer& layer, const double* x, const double* e, const std::vector<Bounded>& adds) {
    Bounded sums{std::vector<double>(layer.size), std::vector<double>(layer.size)};
    for (std::size_t i = 0; i < layer.size && layer.HasWeights(); ++i) {
        double sum = layer.biases[i], magnitude = std::abs(layer.biases[i]), carried = 0.0;
        for (std::size_t j = 0; j < layer.inputs; ++j) {
            const double w = layer.WeightOf(i, j);
            sum += w * x[j];
            magnitude += std::abs(w) * (std::abs(x[j]) + e[j]);
            carried += std::abs(w) * e[j];
        }
        sums.value[i] = sum;
        sums.error[i] = carried + Gamma(layer.inputs + 2) * magnitude;
    }
    for (std::size_t k = 0; k < adds.size(); ++k) {
        for (std::size_t i = 0; i < layer.size; ++i) {
            sums.value[i] += adds[k].value[i];
            const bool rounds = layer.HasWeights() || k > 0;
            sums.error[i] += adds[k].error[i] + (rounds ? kUnit * (std::abs(sums.value[i]) + sums.error[i]) : 0.0);
        }
    }
    for (std::size_t i = 0; i < layer.size; ++i) sums.error[i] *= layer.steepness.empty() ? 1.0 : layer.steepness[i];
    Bounded out{sums.value, std::vector<double>(layer.size)};
    detail::ActivateLayer(layer, out.value.data());
    const bool layer_wide = layer.activation == Activation::Softmax || layer.activation == Activation::LogSoftmax;
    const double widest = *std::max_element(sums.error.begin(), sums.error.end());
    // LayerNorm: the mean moves by at most the widest error, the standard
    // deviation by at most twice that, and every result is divided by
    // sqrt(variance + a).
    double mean = 0.0, variance = 0.0;
    for (const double v : sums.value) mean += v / static_cast<double>(layer.size);
    for (const double v : sums.value) variance += (v - mean) * (v - mean) / static_cast<double>(layer.size);
    const double spread = std::sqrt(variance + layer.parameters.a);
    for (std::size_t i = 0; i < layer.size; ++i) {
        double slope = SlopeOf(layer.ActivationOf(i), layer.parameters);
        if (layer.activation == Activation::Prelu) slope = std::max(1.0, std::abs(layer.slopes[i]));
        double moved = layer_wide ? 2.0 * widest : slope * sums.error[i];
        if (layer.activation == Activation::LayerNorm) {
            moved = (sums.error[i] + 3.0 * widest + 2.0 * widest * std::abs(sums.value[i] - mean) / spread) / spread;
        }
        if (!layer.scale.empty()) moved *= std::abs(layer.scale[i]);
        if (slope < 0.0) {  // a threshold: exact unless the sum is that near 0
            const double s = layer.steepness.empty() ? 1.0 : layer.steepness[i];
            moved = std::abs(s * sums.value[i]) > sums.error[i] + kDoubleSlack ? 0.0 : -slope;
        }
        out.error[i] = moved + kUnit * (std::abs(out.value[i]) + moved) + kDoubleSlack;
    }
    return out;
}

// The values of some sources concatenated, with their errors; `runs`
// holds the inputs' and every layer's so far.
Bounded Concatenated(const std::vector<Bounded>& runs, const std::vector<Source>& sources) {
    Bounded out;
    for (const Source s : sources) {
        out.value.insert(out.value.end(), runs[s].value.begin(), runs[s].value.end());
        out.error.insert(out.error.end(), runs[s].error.begin(), runs[s].error.end());
    }
    return out;
}

// The bound on each output for one row of (float) inputs.
std::vector<double> OutputBound(const Network& network, std::span<const float> raw) {
    std::vector<Bounded> runs(1);
    runs[0].value.assign(raw.begin(), raw.end());
    detail::ScaleInputs(network.input_scaling, runs[0].value.data(), network.inputs);
    for (const double v : runs[0].value) runs[0].error.push_back(kUnit * std::abs(v));
    for (std::size_t l = 0; l < network.layers.size(); ++l) {
        const Layer& layer = network.layers[l];
        std::vector<Source> read;  // what the layer reads, as sources
        if (layer.reads == LayerInputs::Previous) read = {static_cast<Source>(l)};
        if (layer.reads == LayerInputs::AllEarlier) {
            for (Source s = 0; s <= l; ++s) read.push_back(s);
        }
        if (layer.reads == LayerInputs::Listed) read = layer.sources;
        const Bounded x = Concatenated(runs, read);
        std::vector<Bounded> adds;
        for (const Source s : layer.adds) adds.push_back(runs[s]);
        runs.push_back(FireLayer(layer, x.value.data(), x.error.data(), adds));
    }
    // Unscaling is linear: its slope for each output, found by moving it.
    const std::size_t outputs = network.Outputs();
    const Bounded last = network.outputs_from.empty() ? runs.back() : Concatenated(runs, network.outputs_from);
    std::vector<double> y = last.value;
    std::vector<double> moved = y;
    for (std::size_t i = 0; i < outputs; ++i) moved[i] += 1.0;
    detail::UnscaleOutputs(network.output_scaling, y.data(), outputs);
    detail::UnscaleOutputs(network.output_scaling, moved.data(), outputs);
    std::vector<double> bound(outputs);
    for (std::size_t i = 0; i < outputs; ++i) {
        const double e = std::abs(moved[i] - y[i]) * last.error[i];
        bound[i] = e + kUnit * (std::abs(y[i]) + e) + kDoubleSlack * (1.0 + std::abs(y[i]));
    }
    return bound;
}

// Each row's double outputs and their bound, row after row.
struct Expected {
    std::vector<double> exact;
    std::vector<double> bound;
};

Expected ExpectedRows(const Network& network, const std::vector<float>& in, std::size_t rows) {
    const std::size_t inputs = network.inputs, outputs = network.Outputs();
    Expected expected{std::vector<double>(rows * outputs), {}};
    std::vector<double> wide(inputs);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::span<const float> row(in.data() + r * inputs, inputs);
        std::copy(row.begin(), row.end(), wide.begin());
        EXPECT_TRUE(Fire(network, wide, std::span(expected.exact.data() + r * outputs, outputs)));
        const std::vector<double> bound = OutputBound(network, row);
        expected.bound.insert(expected.bound.end(), bound.begin(), bound.end());
    }
    return expected;
}

// Each of the first `rows` rows' float outputs against the double ones,
// within the bound.
bool CheckRows(const Expected& expected, const std::vector<float>& out, std::size_t rows, std::size_t outputs) {
    bool beyond_rounding = false;
    for (std::size_t k = 0; k < rows * outputs; ++k) {
        const double exact = expected.exact[k];
        const double error = std::abs(static_cast<double>(out[k]) - exact);
        EXPECT_LE(error, expected.bound[k]) << "row " << k / outputs << ", output " << k % outputs << ": float "
                                            << out[k] << ", double " << exact;
        beyond_rounding = beyond_rounding || error > kUnit * std::abs(exact);
    }
    return beyond_rounding;
}

// Fires `rows` random rows in float and in double and checks each output,
// with the weights row-major and laid out for firing (row blocks), on
// every float build this processor runs (each with its own panels), the
// rows all at once (the batched kernel, groups of rows that are no
// multiple of its register blocks) and the first few alone (the one-sample
// kernel). Returns whether some error went beyond the rounding of the
// output alone, as it must where the sums are computed in float.
bool ExpectWithinBound(const Network& network, std::mt19937_64& rng, std::size_t rows) {
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    const std::size_t inputs = network.inputs, outputs = network.Outputs();
    std::vector<float> in(rows * inputs);
    for (float& v : in) v = value(rng);
    const std::size_t alone = std::min<std::size_t>(rows, 3);
    const Expected expected = ExpectedRows(network, in, rows);
    bool beyond_rounding = false;
    for (const detail::FloatDenseKernel& kernel : detail::FloatDenseKernels()) {
        if (!kernel.supported()) continue;
        for (const bool prepared : {false, true}) {
            SCOPED_TRACE(std::string(kernel.name) + (prepared ? ", weights in row blocks" : ", weights row-major"));
            Network copy = network;
            if (prepared) PrepareForFiring(copy);
            const detail::FloatNetwork model =
                detail::MakeFloatNetwork(std::make_shared<const Network>(std::move(copy)), kernel);
            std::vector<float> out(rows * outputs);
            detail::FireRows(model, rows, in.data(), inputs, out.data(), outputs);
            beyond_rounding = CheckRows(expected, out, rows, outputs) || beyond_rounding;
            for (std::size_t r = 0; r < alone; ++r) {
                detail::FireRows(model, 1, in.data() + r * inputs, inputs, out.data() + r * outputs, outputs);
            }
            beyond_rounding = CheckRows(expected, out, alone, outputs) || beyond_rounding;
        }
    }
    return beyond_rounding;
}

Layer WideLayer(std::mt19937_64& rng, std::size_t size, std::size_t inputs, Activation activation) {
    std::normal_distribution<double> weight(0.0, 1.5 / std::sqrt(static_cast<double>(inputs)));
    Layer layer;
    layer.size = size;
    layer.inputs = inputs;
    layer.activation = activation;
    layer.weights.resize(size * inputs);
    for (double& w : layer.weights) w = weight(rng);
    layer.biases.resize(size);
    for (double& b : layer.biases) b = weight(rng);
    return layer;
}

class Float32Activation : public ::testing::TestWithParam<Activation> {};

// 300 inputs into 70 neurons of the function (no whole number of any
// build's panels or vectors), then a linear output layer: the function's
// error is seen through a second float sum.
TEST_P(Float32Activation, StaysWithinTheBound) {
    const Activation f = GetParam();
    std::mt19937_64 rng(static_cast<std::uint64_t>(f) + 1);
    Network network;
    network.inputs = 300;
    constexpr std::size_t kHidden = 70;
    Layer hidden = WideLayer(rng, kHidden, 300, f);
    if (f == Activation::LeakyRelu || f == Activation::Elu) hidden.parameters = {0.1, 0.0};
    if (f == Activation::Selu) hidden.parameters = {1.6732632423543772, 1.0507009873554805};
    if (f == Activation::Clip) hidden.parameters = {-0.5, 0.75};
    if (f == Activation::GeluTanh) hidden.parameters = {0.044715, std::sqrt(2.0 / M_PI)};
    if (f == Activation::HardSigmoid || f == Activation::HardSwish) hidden.parameters = {1.0 / 6.0, 0.5};
    if (f == Activation::Celu) hidden.parameters = {1.0, 0.0};
    if (f == Activation::SoftplusBeta) hidden.parameters = {2.0, 0.0};
    if (f == Activation::LayerNorm) hidden.parameters = {1e-5, 0.0};
    if (f == Activation::Prelu) {
        for (std::size_t i = 0; i < kHidden; ++i) hidden.slopes.push_back(0.05 * static_cast<double>(i % 7));
    }
    if (ActivationName(f).starts_with("fann_")) hidden.steepness.assign(kHidden, 0.5);
    network.layers.push_back(std::move(hidden));
    network.layers.push_back(WideLayer(rng, 5, kHidden, Activation::Linear));
    std::string problem;
    ASSERT_TRUE(IsConsistent(network, &problem)) << problem;
    const bool beyond_rounding = ExpectWithinBound(network, rng, 200);
    // (fann_gaussian_stepwise gives 0 whatever its sums: only the biases
    // of the output layer are left.)
    if (f != Activation::FannGaussianStepwise) {
        EXPECT_TRUE(beyond_rounding) << "the float sums look like double ones";
    }
}

std::vector<Activation> EveryFunction() {
    std::vector<Activation> all;
    for (int f = static_cast<int>(Activation::Linear); f < static_cast<int>(Activation::Mixed); ++f) {
        all.push_back(static_cast<Activation>(f));
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Every, Float32Activation, ::testing::ValuesIn(EveryFunction()),
                         [](const ::testing::TestParamInfo<Activation>& info) {
                             return std::string(ActivationName(info.param));
                         });

// Networks that use every part of the model at once: mixed layers,
// steepness, layers reading all earlier values, scaling on both sides.
TEST(Float32, RandomNetworksStayWithinTheBound) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        const Network network = test::RandomNetwork(rng, 2 + seed % 5);
        ExpectWithinBound(network, rng, 50);
    }
}

// And graphs: layers reading listed sources, adding earlier values, without
// weights, outputs from several sources.
TEST(Float32, RandomGraphsStayWithinTheBound) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        const Network network = test::RandomNetwork(rng, 2 + seed % 5, true);
        ASSERT_TRUE(IsConsistent(network));
        ExpectWithinBound(network, rng, 50);
    }
}

// Successive fires on one thread read the panels in turn first to last and
// last to first: a row fired again, alone or after other rows, gets the
// same bits, through layers of several panels whose last is cut short.
TEST(Float32, ARowGetsTheSameBitsFireAfterFire) {
    std::mt19937_64 rng(7);
    Network network;
    network.inputs = 101;
    network.layers.push_back(WideLayer(rng, 200, 101, Activation::Tanh));
    network.layers.push_back(WideLayer(rng, 130, 200, Activation::Tanh));
    network.layers.push_back(WideLayer(rng, 7, 130, Activation::Linear));
    const detail::FloatNetwork model = detail::MakeFloatNetwork(std::make_shared<const Network>(network));
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    std::vector<float> in(2 * network.inputs);
    for (float& v : in) v = value(rng);
    std::vector<float> first(7), again(7), other(7);
    detail::FireRows(model, 1, in.data(), network.inputs, first.data(), 7);
    for (int fire = 0; fire < 3; ++fire) {
        detail::FireRows(model, 1, in.data(), network.inputs, again.data(), 7);
        EXPECT_EQ(std::memcmp(first.data(), again.data(), sizeof(float) * 7), 0) << "fire " << fire + 2;
        detail::FireRows(model, 1, in.data() + network.inputs, network.inputs, other.data(), 7);
    }
    EXPECT_NE(std::memcmp(first.data(), other.data(), sizeof(float) * 7), 0) << "the two rows' inputs differ";
}

// Without scaling a batch reads the caller's rows and writes its outputs
// in place, rows apart: each row gets the bits it gets among rows side by
// side, and the gaps between rows are left as they were, through a
// function of each value and one of the whole layer (one layer alone:
// read and written in place at once).
TEST(Float32, RowsApartGetTheBitsOfRowsSideBySide) {
    std::mt19937_64 rng(11);
    Network two;
    two.inputs = 10;
    two.layers.push_back(WideLayer(rng, 20, 10, Activation::Tanh));
    two.layers.push_back(WideLayer(rng, 1, 20, Activation::Tanh));
    Network one;
    one.inputs = 7;
    one.layers.push_back(WideLayer(rng, 17, 7, Activation::Softmax));
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    for (const Network* network : {&two, &one}) {
        const detail::FloatNetwork model = detail::MakeFloatNetwork(std::make_shared<const Network>(*network));
        const std::size_t inputs = network->inputs, outputs = network->Outputs(), rows = 150;
        const std::size_t in_stride = inputs + 3, out_stride = outputs + 1;
        std::vector<float> apart(rows * in_stride);
        for (float& v : apart) v = value(rng);
        std::vector<float> side_by_side(rows * inputs);
        for (std::size_t r = 0; r < rows; ++r) {
            std::copy_n(apart.data() + r * in_stride, inputs, side_by_side.data() + r * inputs);
        }
        std::vector<float> expected(rows * outputs);
        detail::FireRows(model, rows, side_by_side.data(), inputs, expected.data(), outputs);
        std::vector<float> out(rows * out_stride, -7.0f);
        detail::FireRows(model, rows, apart.data(), in_stride, out.data(), out_stride);
        for (std::size_t r = 0; r < rows; ++r) {
            EXPECT_EQ(std::memcmp(out.data() + r * out_stride, expected.data() + r * outputs, outputs * sizeof(float)), 0)
                << inputs << " inputs, row " << r;
            EXPECT_EQ(out[r * out_stride + outputs], -7.0f) << "wrote into the gap after row " << r;
        }
    }
}

TEST(Float32, DeepWideNetworkStaysWithinTheBound) {
    std::mt19937_64 rng(99);
    Network network;
    network.inputs = 784;
    network.layers.push_back(WideLayer(rng, 256, 784, Activation::Relu));
    network.layers.push_back(WideLayer(rng, 256, 256, Activation::Tanh));
    network.layers.push_back(WideLayer(rng, 10, 256, Activation::Softmax));
    EXPECT_TRUE(ExpectWithinBound(network, rng, 20)) << "the float sums look like double ones";
}

}  // namespace
}  // namespace korvid2
