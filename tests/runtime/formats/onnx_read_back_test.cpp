// SPDX-License-Identifier: MIT
// Every network the ONNX writer writes, our own reader reads back to the
// same outputs: FANN's networks (support/fann_networks.h), every
// activation function, and random networks that use every part of the
// model. In DOUBLE the outputs are bit for bit those of the network
// written; in FLOAT those of the network with every number rounded to
// float, as the file holds it (the reader computes in double from them).
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2.h"
#include "korvid2/fire.h"
#include "korvid2/onnx_writer.h"
#include "korvid2/reader.h"
#include "support/fann_networks.h"
#include "support/ort_runner.h"
#include "support/random_network.h"
#include "support/test_support.h"

namespace korvid2 {
namespace {

// ONNX has no connection lists: a sparse layer's missing connections are
// weights of 0, so read back it adds all its columns, in the groups of
// four FANN adds a full row in, where the network written adds only its
// connections (and a layer reading all earlier values its bias last, not
// after the inputs). The same terms in another order: a few ulps of the
// sum of their sizes, which steepness and the function's slope multiply.
constexpr double kReorderedSumBound = 1e-13;

bool AddsInAnotherOrder(const Network& net) {
    for (const Layer& layer : net.layers) {
        if (!layer.connection_counts.empty()) return true;
    }
    return false;
}

std::vector<std::vector<double>> Rows(const Network& net, bool float_values) {
    std::vector<std::vector<double>> rows = test::RandomRows(net.inputs, 11, 64);
    test::ToRawInputs(net, rows);
    if (float_values) {
        for (auto& row : rows) {
            for (double& v : row) v = static_cast<float>(v);
        }
    }
    return rows;
}

// Writes `net`, reads it back and compares the outputs of both on random
// rows with those of `expected`: bit for bit, or within `bound` relative
// to max(1, |y|) when it is above 0.
void ExpectReadBack(const Network& net, OnnxPrecision precision, const Network& expected, double bound) {
    std::string bytes;
    const std::optional<WriteError> written = WriteOnnx(net, precision, bytes);
    ASSERT_FALSE(written) << written->message;
    const ReadResult back = ReadNetwork(bytes);
    ASSERT_TRUE(back.Ok()) << (precision == OnnxPrecision::Float ? "FLOAT: " : "DOUBLE: ") << back.Error().message;
    ASSERT_EQ(back.Value().inputs, net.inputs);
    ASSERT_EQ(back.Value().Outputs(), net.Outputs());
    for (const std::vector<double>& row : Rows(net, precision == OnnxPrecision::Float)) {
        std::vector<double> want(net.Outputs());
        std::vector<double> got(net.Outputs());
        ASSERT_TRUE(Fire(expected, row, want));
        ASSERT_TRUE(Fire(back.Value(), row, got));
        if (bound == 0.0) {
            // Bit for bit, NaN where the network gives NaN.
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_TRUE(got[i] == want[i] || (std::isnan(got[i]) && std::isnan(want[i])))
                    << "output " << i << ": " << got[i] << " read back, " << want[i] << " written";
            }
            continue;
        }
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_LE(std::fabs(got[i] - want[i]) / std::max(1.0, std::fabs(want[i])), bound) << "output " << i;
        }
    }
}

class FannReadBack : public ::testing::TestWithParam<test::FannCase> {};

TEST_P(FannReadBack, DoubleFiresAsTheNetworkWritten) {
    const Network& net = GetParam().network;
    ExpectReadBack(net, OnnxPrecision::Double, net, AddsInAnotherOrder(net) ? kReorderedSumBound : 0.0);
}

TEST_P(FannReadBack, FloatFiresAsTheNetworkRoundedToFloat) {
    const Network& net = GetParam().network;
    const Network rounded = test::RoundedToFloat(net);
    ExpectReadBack(net, OnnxPrecision::Float, rounded, AddsInAnotherOrder(net) ? kReorderedSumBound : 0.0);
}

INSTANTIATE_TEST_SUITE_P(Networks, FannReadBack, ::testing::ValuesIn(test::FannOnnxCases()),
                         [](const auto& info) { return info.param.name; });

// ---- every other function, alone, per neuron, after a steepness -------------------------------

Network Dense(std::size_t inputs, std::size_t size, Activation activation, ActivationParameters p, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.5, 1.5);
    Network net;
    net.inputs = inputs;
    for (const std::size_t n : {size, std::size_t{2}}) {
        Layer layer;
        layer.size = n;
        layer.inputs = net.layers.empty() ? inputs : size;
        layer.activation = net.layers.empty() ? activation : Activation::Linear;
        layer.parameters = net.layers.empty() ? p : ActivationParameters{};
        layer.weights.resize(layer.size * layer.inputs);
        for (double& w : layer.weights) w = u(rng);
        layer.biases.resize(layer.size);
        for (double& b : layer.biases) b = u(rng);
        net.layers.push_back(std::move(layer));
    }
    if (activation == Activation::Prelu) {
        for (std::size_t i = 0; i < size; ++i) net.layers[0].slopes.push_back(0.125 * static_cast<double>(i + 1));
    }
    return net;
}

std::vector<test::FannCase> FunctionCases() {
    // Parameters in each function's range, exact in float where ONNX holds
    // them as float attributes.
    const std::pair<Activation, ActivationParameters> functions[] = {
        {Activation::Linear, {}},          {Activation::Logistic, {}},       {Activation::Tanh, {}},
        {Activation::Relu, {}},            {Activation::Softmax, {}},        {Activation::LeakyRelu, {0.125, 0}},
        {Activation::Elu, {0.75, 0}},      {Activation::Selu, {1.5, 1.25}},  {Activation::Softplus, {}},
        {Activation::Gelu, {}},            {Activation::Clip, {-0.5, 0.75}}, {Activation::LogSoftmax, {}},
        {Activation::Silu, {}},            {Activation::Mish, {}},           {Activation::GeluTanh, {0.044715, 0.7978845608028654}},
        {Activation::HardSigmoid, {0.25, 0.5}}, {Activation::HardSwish, {1.0 / 6.0, 0.5}},
        {Activation::HardSwish, {0.25, 0.375}}, {Activation::Prelu, {}}, {Activation::Celu, {1.5, 0}},
        {Activation::Softsign, {}},        {Activation::SoftplusBeta, {2.0, 0}}, {Activation::Tanhshrink, {}},
        {Activation::LayerNorm, {1e-5, 0}}};
    std::vector<test::FannCase> cases;
    unsigned seed = 100;
    for (const auto& [activation, p] : functions) {
        std::string name(ActivationName(activation));
        if (activation == Activation::HardSwish && p.a != 1.0 / 6.0) name += "_own_slope";
        cases.push_back({name, Dense(3, 5, activation, p, seed++)});
    }
    Network mixed = Dense(3, 11, Activation::Mixed, {}, seed++);
    mixed.layers[0].neuron_activations = {Activation::Linear,   Activation::Relu,     Activation::Logistic,
                                          Activation::Tanh,     Activation::Softplus, Activation::Gelu,
                                          Activation::Silu,     Activation::Mish,     Activation::Softsign,
                                          Activation::Tanhshrink, Activation::FannSinSymmetric};
    cases.push_back({"mixed_functions", mixed});
    Network steep = Dense(3, 4, Activation::Tanh, {}, seed++);
    steep.layers[0].steepness = {0.5, 1.0, 2.0, 0.0};
    cases.push_back({"steepness_then_tanh", steep});
    Network scaled = Dense(3, 4, Activation::LayerNorm, {1e-5, 0}, seed++);
    scaled.layers[0].scale = {0.5, -1.25, 2.0, 1.0};
    scaled.layers[0].shift = {0.25, 0.0, -0.75, 1.5};
    cases.push_back({"layer_norm_weight_and_bias", scaled});
    return cases;
}

class FunctionReadBack : public ::testing::TestWithParam<test::FannCase> {};

TEST_P(FunctionReadBack, DoubleFiresAsTheNetworkWritten) {
    const Network& net = GetParam().network;
    ASSERT_TRUE(IsConsistent(net));
    ExpectReadBack(net, OnnxPrecision::Double, net, 0.0);
}

TEST_P(FunctionReadBack, FloatFiresAsTheNetworkRoundedToFloat) {
    const Network& net = GetParam().network;
    ExpectReadBack(net, OnnxPrecision::Float, test::RoundedToFloat(net), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Functions, FunctionReadBack, ::testing::ValuesIn(FunctionCases()),
                         [](const auto& info) { return info.param.name; });

// Random networks mix it all: functions per neuron, steepness, layers
// reading all earlier values, scaling and names on either side. DOUBLE
// cannot hold a parameter that is no float (the writer says so), FLOAT
// holds everything rounded.
TEST(RandomReadBack, EveryNetworkWrittenReadsBackToItsOutputs) {
    std::mt19937_64 rng(2027);
    int double_files = 0;
    for (int round = 0; round < 40; ++round) {
        const Network net = test::RandomNetwork(rng, 1 + static_cast<std::size_t>(round % 4));
        SCOPED_TRACE("round " + std::to_string(round));
        const double bound = AddsInAnotherOrder(net) ? kReorderedSumBound : 0.0;
        std::string bytes;
        if (!WriteOnnx(net, OnnxPrecision::Double, bytes)) {
            ++double_files;
            ExpectReadBack(net, OnnxPrecision::Double, net, bound);
        }
        ExpectReadBack(net, OnnxPrecision::Float, test::RoundedToFloat(net), bound);
    }
    EXPECT_GE(double_files, 10);  // the DOUBLE half is not left out
}

}  // namespace
}  // namespace korvid2
