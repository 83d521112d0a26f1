// SPDX-License-Identifier: MIT
// Rows fired together (FireRows) give each row the bits Fire gives it
// alone, whatever the number of rows, with the weights row-major or laid
// out for firing, through functions of each value, of the whole layer and
// of each neuron (their own slopes, scales and shifts), FANN's neurons,
// scaling on both sides and none (the caller's rows read and written as
// they are, rows apart).
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2/fire.h"
#include "model/fire_rows.h"

namespace korvid2 {
namespace {

// One layer to build. Its number of inputs is not given here, as it follows from the layer before.
// `steepness` gives every neuron a steepness of 0.5.
struct LayerPlan {
    std::size_t size;
    Activation activation;
    bool steepness = false;
};

// Builds a network from the plans, with `previous` carrying each layer's size on as the next one's
// inputs. All weights and biases come from one generator in a fixed order, so the same arguments
// give the same network.
Network PlannedNetwork(std::size_t inputs, const std::vector<LayerPlan>& plans, bool scaled, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> draw(0.0, 1.0);
    Network network;
    network.inputs = inputs;
    std::size_t previous = inputs;
    for (const LayerPlan& plan : plans) {
        Layer layer;
        layer.size = plan.size;
        layer.inputs = previous;
        layer.activation = plan.activation;
        // A mixed layer needs one function per neuron. Neighbours differ, so a group of adjacent
        // neurons cannot share one: neuron 5 gets Relu, as neuron 1 does.
        if (plan.activation == Activation::Mixed) {
            const Activation cycle[] = {Activation::Tanh, Activation::Relu, Activation::FannSigmoid, Activation::Gelu};
            for (std::size_t i = 0; i < plan.size; ++i) layer.neuron_activations.push_back(cycle[i % 4]);
        }
        if (plan.steepness) layer.steepness.assign(plan.size, 0.5);
        // Slopes run 0, 0.1, 0.2, 0.3, 0.4 and repeat, so taking a neighbour's slope would show in
        // the bits of a negative sum.
        if (plan.activation == Activation::Prelu) {
            for (std::size_t i = 0; i < plan.size; ++i) layer.slopes.push_back(0.1 * static_cast<double>(i % 5));
        }
        if (plan.activation == Activation::LayerNorm) {
            layer.parameters.a = 1e-5;
            // Scales repeat every 3 neurons and shifts every 7, so a pair comes back only after 21
            // and the 12 neurons of the case below all differ.
            for (std::size_t i = 0; i < plan.size; ++i) {
                layer.scale.push_back(1.0 + 0.25 * static_cast<double>(i % 3));
                layer.shift.push_back(-0.5 + 0.125 * static_cast<double>(i % 7));
            }
        }
        // Dividing by the square root of the inputs keeps the spread of the weighted sums steady
        // from layer to layer: 256 inputs give weights a deviation of 1/16.
        const double scale = 1.0 / std::sqrt(static_cast<double>(previous));
        layer.weights.resize(layer.size * layer.inputs);
        for (double& w : layer.weights) w = draw(rng) * scale;
        layer.biases.resize(layer.size);
        for (double& b : layer.biases) b = draw(rng) * scale;
        network.layers.push_back(std::move(layer));
        previous = plan.size;
    }
    if (!scaled) return network;
    StandardScaling in;
    in.mean.assign(inputs, 0.25);
    in.sd.assign(inputs, 1.5);
    network.input_scaling = in;
    // After the loop `previous` is the last layer's size, so there is one range per output.
    MinMaxScaling out;
    out.min.assign(previous, -3.0);
    out.max.assign(previous, 5.0);
    network.output_scaling = out;
    return network;
}

struct Case {
    const char* name;
    std::size_t inputs;
    std::vector<LayerPlan> layers;
    bool scaled = true;  // else the first layer reads the caller's rows and the last writes them
};

// Sizes such as 33, 17, 9 and 101 are not multiples of 4 or 8, so loops that take several values
// at a time have a remainder to handle. In "one_layer_unscaled" a single layer both reads the
// caller's rows and writes them.
const Case kCases[] = {
    {"small", 10, {{20, Activation::Tanh}, {1, Activation::Logistic}}},
    {"layer_wide", 7, {{33, Activation::Gelu}, {17, Activation::Softmax}, {9, Activation::LogSoftmax}}},
    {"mixed_and_fann", 12, {{24, Activation::Mixed}, {16, Activation::FannSigmoidSymmetric, true}, {3, Activation::Relu}}},
    {"per_neuron", 9, {{16, Activation::Prelu}, {12, Activation::LayerNorm}, {4, Activation::Tanh}}},
    {"wide", 101, {{256, Activation::Elu}, {101, Activation::Linear}}},
    {"small_unscaled", 10, {{20, Activation::Tanh}, {1, Activation::Tanh}}, false},
    {"layer_wide_unscaled", 7, {{33, Activation::Gelu}, {17, Activation::Softmax}}, false},
    {"one_layer_unscaled", 9, {{5, Activation::LogSoftmax}}, false},
};

class FireBatch : public ::testing::TestWithParam<Case> {};

// Fires the same rows through both layouts and compares each row with Fire on the row-major
// network, so the prepared layout is held to the row-major bits and not merely to its own.
TEST_P(FireBatch, EveryRowGetsTheBitsFireGivesIt) {
    const Case& c = GetParam();
    const Network row_major = PlannedNetwork(c.inputs, c.layers, c.scaled, c.inputs * 131 + c.layers.size());
    std::string problem;
    ASSERT_TRUE(IsConsistent(row_major, &problem)) << problem;
    // Preparing changes the network in place, so it works on a copy and the row-major one stays as
    // the reference.
    Network prepared = row_major;
    PrepareForFiring(prepared);
    ASSERT_TRUE(IsConsistent(prepared, &problem)) << problem;
    const std::size_t outputs = row_major.Outputs();
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    for (const std::size_t rows : {std::size_t{1}, std::size_t{5}, std::size_t{64}, std::size_t{150}}) {
        // Strides wider than the rows leave gaps: with 10 inputs, row r starts at 12r. Code that
        // took rows to be contiguous would read the wrong values from row 1 on.
        const std::size_t in_stride = c.inputs + 2;
        const std::size_t out_stride = outputs + 1;
        std::vector<double> in(rows * in_stride);
        // The gaps are filled as well, so a read past a row's end brings in a random number
        // instead of a harmless zero.
        for (double& v : in) v = value(rng);
        // The cast gives both pointers one type, which the braced list needs for its element type
        // to be deduced.
        for (const Network* network : {&row_major, static_cast<const Network*>(&prepared)}) {
            // A fresh buffer for each network, so a row left unwritten cannot pass on the results
            // of the one before; -7 also marks the gap checked below.
            std::vector<double> out(rows * out_stride, -7.0);
            detail::FireRows(*network, rows, in.data(), in_stride, out.data(), out_stride);
            std::vector<double> alone(outputs);
            for (std::size_t r = 0; r < rows; ++r) {
                ASSERT_TRUE(Fire(row_major, std::span(in.data() + r * in_stride, c.inputs), alone));
                // memcmp compares bits, so it tells 0.0 from -0.0, which == would not, and accepts
                // no rounding difference.
                EXPECT_EQ(std::memcmp(out.data() + r * out_stride, alone.data(), outputs * sizeof(double)), 0)
                    << rows << " rows, row " << r << (network == &prepared ? ", prepared" : ", row-major");
                EXPECT_EQ(out[r * out_stride + outputs], -7.0) << "wrote into the gap after row " << r;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Networks, FireBatch, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvid2
