// SPDX-License-Identifier: MIT
// Networks that are graphs of layers: residuals added after a function
// (a layer without weights) and before it, skips by concatenation, sources
// read more than once, several outputs. Each is fired against a plain
// walk written here, and every firing path (one row, rows together, the
// weights laid out for firing, float) against Fire.
#include <cmath>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2/fire.h"
#include "korvid2/network.h"
#include "model/fire_rows.h"
#include "support/random_network.h"

namespace korvid2 {
namespace {

// A layer of `size` neurons of `activation` reading `reads` (Listed with
// `sources`; none and no weights when reads is Listed and sources empty).
struct LayerPlan {
    std::size_t size;
    Activation activation;
    LayerInputs reads = LayerInputs::Previous;
    std::vector<Source> sources = {};
    std::vector<Source> adds = {};
};

struct GraphCase {
    const char* name;
    std::size_t inputs;
    std::vector<LayerPlan> layers;
    std::vector<Source> outputs = {};
    bool scaled_outputs = false;
};

void PrintTo(const GraphCase& c, std::ostream* os) { *os << c.name; }

Network Build(const GraphCase& c) {
    std::mt19937_64 rng(c.inputs * 977 + c.layers.size());
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Network net;
    net.inputs = c.inputs;
    for (const LayerPlan& plan : c.layers) {
        Layer layer;
        layer.size = plan.size;
        layer.activation = plan.activation;
        layer.reads = plan.reads;
        layer.sources = plan.sources;
        layer.adds = plan.adds;
        if (plan.reads == LayerInputs::Previous) {
            layer.inputs = net.layers.empty() ? net.inputs : net.layers.back().size;
        }
        if (plan.reads == LayerInputs::AllEarlier) layer.inputs = net.AllValues();
        for (const Source s : plan.sources) layer.inputs += net.SizeOf(s);
        layer.weights.resize(layer.size * layer.inputs);
        for (double& w : layer.weights) w = u(rng);
        layer.biases.resize(layer.HasWeights() ? layer.size : 0);
        for (double& b : layer.biases) b = u(rng);
        net.layers.push_back(std::move(layer));
    }
    net.outputs_from = c.outputs;
    if (c.scaled_outputs) net.output_scaling = StandardScaling{std::vector<double>(net.Outputs(), 0.5),
                                                               std::vector<double>(net.Outputs(), 3.0)};
    return net;
}

double Apply(Activation activation, double x) {
    switch (activation) {
        case Activation::Tanh: return std::tanh(x);
        case Activation::Relu: return x > 0.0 ? x : 0.0;
        case Activation::Logistic: return 1.0 / (1.0 + std::exp(-x));
        default: return x;
    }
}

// The network's meaning, step by step: each source a vector of its own.
std::vector<double> Walk(const Network& net, const std::vector<double>& x) {
    std::vector<std::vector<double>> values{x};
    const auto concatenated = [&](const std::vector<Source>& sources) {
        std::vector<double> out;
        for (const Source s : sources) out.insert(out.end(), values[s].begin(), values[s].end());
        return out;
    };
    for (const Layer& layer : net.layers) {
        std::vector<Source> all_earlier;
        for (Source s = 0; s < values.size(); ++s) all_earlier.push_back(s);
        const std::vector<double> in = layer.reads == LayerInputs::Listed       ? concatenated(layer.sources)
                                       : layer.reads == LayerInputs::AllEarlier ? concatenated(all_earlier)
                                                                                : values.back();
        std::vector<double> y(layer.size, 0.0);
        for (std::size_t i = 0; i < layer.size; ++i) {
            if (layer.HasWeights()) {
                y[i] = layer.biases[i];
                for (std::size_t j = 0; j < layer.inputs; ++j) y[i] += layer.weights[i * layer.inputs + j] * in[j];
            }
            for (const Source s : layer.adds) y[i] += values[s][i];
            y[i] = Apply(layer.activation, y[i]);
        }
        values.push_back(std::move(y));
    }
    std::vector<double> out = net.outputs_from.empty() ? values.back() : concatenated(net.outputs_from);
    if (const auto* standard = std::get_if<StandardScaling>(&net.output_scaling)) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = out[i] * standard->sd[i] + standard->mean[i];
    }
    return out;
}

constexpr LayerInputs kListed = LayerInputs::Listed;

const GraphCase kCases[] = {
    // y = x + relu(W x + b): the add after the function.
    {"residual_after_the_function", 3, {{3, Activation::Relu}, {3, Activation::Linear, kListed, {}, {0, 1}}}},
    // y = relu(x + W tanh(V x + c) + b): the add before it.
    {"residual_before_the_function", 3, {{4, Activation::Tanh}, {3, Activation::Relu, LayerInputs::Previous, {}, {0}}}},
    // y = W cat([x, tanh(V x + c)]) + b
    {"skip_by_concatenation", 2, {{3, Activation::Tanh}, {1, Activation::Linear, kListed, {0, 1}}}},
    {"two_outputs",
     2,
     {{4, Activation::Tanh}, {2, Activation::Linear}, {1, Activation::Logistic, kListed, {1}}},
     {2, 3},
     true},
    // Sources out of order and twice; the inputs among the outputs.
    {"sources_repeated", 3, {{3, Activation::Tanh}, {2, Activation::Linear, kListed, {1, 0, 1}}}, {2, 0}},
    // Layers without weights only; outputs side by side as they are kept.
    {"without_weights",
     2,
     {{2, Activation::Tanh, kListed, {}, {0, 0}}, {2, Activation::Relu, kListed, {}, {1, 0, 1}}},
     {0, 1, 2}},
    // Too many values for the stack: the firing keeps them per thread.
    {"wide_residual", 200, {{200, Activation::Relu}, {200, Activation::Linear, kListed, {}, {0, 1}}}, {2, 0}},
    // A FANN-like layer reading all earlier values, then a residual.
    {"all_earlier_then_added",
     2,
     {{3, Activation::Tanh}, {2, Activation::Tanh, LayerInputs::AllEarlier}, {2, Activation::Linear, kListed, {}, {2, 0}}}},
};

class GraphFire : public ::testing::TestWithParam<GraphCase> {};

TEST_P(GraphFire, GivesWhatTheGraphMeans) {
    const Network net = Build(GetParam());
    std::string problem;
    ASSERT_TRUE(IsConsistent(net, &problem)) << problem;
    ASSERT_FALSE(net.IsChain());
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    for (int sample = 0; sample < 5; ++sample) {
        std::vector<double> x(net.inputs);
        for (double& v : x) v = value(rng);
        const std::vector<double> expected = Walk(net, x);
        ASSERT_EQ(expected.size(), net.Outputs());
        std::vector<double> out(net.Outputs());
        ASSERT_TRUE(Fire(net, x, out));
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-13) << "output " << i;
    }
}

// Rows together, weights row-major or in row blocks: Fire's bits; float
// (where asked: float32_test.cpp bounds random graphs): near them.
void ExpectEveryPathAgrees(const Network& net, std::mt19937_64& rng, bool check_float) {
    Network prepared = net;
    PrepareForFiring(prepared);
    const detail::FloatNetwork single = detail::MakeFloatNetwork(std::make_shared<const Network>(prepared));
    const std::size_t inputs = net.inputs, outputs = net.Outputs();
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    for (const std::size_t rows : {std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
        std::vector<double> in(rows * inputs);
        for (double& v : in) v = value(rng);
        for (const Network* network : {&net, static_cast<const Network*>(&prepared)}) {
            std::vector<double> out(rows * outputs);
            detail::FireRows(*network, rows, in.data(), inputs, out.data(), outputs);
            std::vector<double> alone(outputs);
            for (std::size_t r = 0; r < rows; ++r) {
                ASSERT_TRUE(Fire(net, std::span(in.data() + r * inputs, inputs), alone));
                EXPECT_EQ(std::memcmp(out.data() + r * outputs, alone.data(), outputs * sizeof(double)), 0)
                    << rows << " rows, row " << r << (network == &prepared ? ", prepared" : ", row-major");
            }
        }
        if (!check_float) continue;
        std::vector<float> in_float(in.begin(), in.end()), out_float(rows * outputs);
        detail::FireRows(single, rows, in_float.data(), inputs, out_float.data(), outputs);
        std::vector<double> alone(outputs);
        for (std::size_t r = 0; r < rows; ++r) {
            std::vector<double> x(in_float.begin() + static_cast<std::ptrdiff_t>(r * inputs),
                                  in_float.begin() + static_cast<std::ptrdiff_t>((r + 1) * inputs));
            ASSERT_TRUE(Fire(net, x, alone));
            for (std::size_t i = 0; i < outputs; ++i) {
                EXPECT_NEAR(out_float[r * outputs + i], alone[i], 1e-4 * (1.0 + std::abs(alone[i])))
                    << "float, row " << r << ", output " << i;
            }
        }
    }
}

TEST_P(GraphFire, EveryFiringPathAgrees) {
    std::mt19937_64 rng(11);
    ExpectEveryPathAgrees(Build(GetParam()), rng, true);
}

INSTANTIATE_TEST_SUITE_P(Graphs, GraphFire, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GraphCase>& info) { return std::string(info.param.name); });

// Every part of the model in random graphs (FANN's neurons, mixed layers,
// scaling): the paths agree there too.
TEST(GraphFireRandom, EveryFiringPathAgrees) {
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        const Network net = test::RandomNetwork(rng, 2 + seed % 5, true);
        std::string problem;
        ASSERT_TRUE(IsConsistent(net, &problem)) << problem;
        ExpectEveryPathAgrees(net, rng, false);
    }
}

}  // namespace
}  // namespace korvid2
