// SPDX-License-Identifier: MIT
// Firing against an independent computation: the test describes a network,
// writes it as a definition text with the runtime's writer, reads it back
// and compares the runtime's outputs with straightforward loops over the
// same numbers.
#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "korvid2/def_writer.h"
#include "korvid2/fire.h"
#include "korvid2/reader.h"
#include "support/test_support.h"

namespace korvid2 {
namespace {

// Draws a random network for each case and evaluates it along two paths that share only the drawn
// numbers. Reference loops over the Ref structs directly, while ToDef flattens them into a Network
// whose text goes through ReadNetwork to Fire. Both paths branch on the same activation and
// scaling strings, so a new kind has to be added to each. The FireToy tests use a small fixed
// network instead, to check block sizes and shared storage.
struct RefLayer {
    std::string activation;
    std::vector<std::vector<double>> weights;  // one row per neuron
    std::vector<double> biases;
};

// Holds one entry of `first` and `second` per scaled value. With an empty kind both vectors stay
// empty, and low and high are set but not read.
struct RefScaling {
    std::string kind;  // "", "minmax" or "standard"
    double low = 0, high = 0;
    std::vector<double> first, second;  // min and max, or mean and sd
};

struct RefNet {
    std::size_t inputs = 0;
    std::vector<RefLayer> layers;
    RefScaling in, out;
};

// Any other kind means no scaling, which is also how Reference treats it.
Scaling ToScaling(const RefScaling& s) {
    if (s.kind == "minmax") return MinMaxScaling{s.low, s.high, s.first, s.second};
    if (s.kind == "standard") return StandardScaling{s.first, s.second};
    return std::monostate{};
}

// The description as a model, written by the runtime's writer.
std::string ToDef(const RefNet& net) {
    Network model;
    model.inputs = net.inputs;
    std::size_t previous = net.inputs;
    for (const RefLayer& ref : net.layers) {
        Layer layer;
        layer.size = ref.biases.size();
        layer.inputs = previous;
        // The result is dereferenced at once, so a case may only use names that ActivationFromName
        // knows.
        layer.activation = *ActivationFromName(ref.activation);
        // Rows are joined end to end: the weight from input j to neuron i lands at i * previous +
        // j.
        for (const auto& row : ref.weights) layer.weights.insert(layer.weights.end(), row.begin(), row.end());
        layer.biases = ref.biases;
        previous = layer.size;
        model.layers.push_back(std::move(layer));
    }
    model.input_scaling = ToScaling(net.in);
    model.output_scaling = ToScaling(net.out);
    return DefText(model);
}

// Softmax falls through with its plain sum, because it needs the whole layer; Reference finishes
// it once every sum is known.
double Activated(const std::string& activation, double s) {
    if (activation == "logistic") return 1.0 / (1.0 + std::exp(-s));
    if (activation == "tanh") return std::tanh(s);
    if (activation == "relu") return std::max(0.0, s);
    return s;
}

// `x` is taken by value and reused as the working vector: scaled inputs first, then each layer's
// outputs in turn, so its length follows the layer sizes.
std::vector<double> Reference(const RefNet& net, std::vector<double> x) {
    const RefScaling& in = net.in;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Maps min..max onto low..high. With low -1, high 1, min 0 and max 10, a raw 5 gives -1 +
        // 5 * 2 / 10 = 0.
        if (in.kind == "minmax") x[i] = in.low + (x[i] - in.first[i]) * (in.high - in.low) / (in.second[i] - in.first[i]);
        if (in.kind == "standard") x[i] = (x[i] - in.first[i]) / in.second[i];
    }
    for (const RefLayer& layer : net.layers) {
        std::vector<double> y(layer.biases.size());
        for (std::size_t i = 0; i < y.size(); ++i) {
            double sum = layer.biases[i];
            for (std::size_t j = 0; j < x.size(); ++j) sum += layer.weights[i][j] * x[j];
            y[i] = Activated(layer.activation, sum);
        }
        if (layer.activation == "softmax") {
            const double top = *std::max_element(y.begin(), y.end());
            double total = 0;
            // Each value is replaced and added to the total in one step. Sums of 1000 and 998
            // become 1 and about 0.135, which divide to about 0.881 and 0.119; the largest is 1
            // here, so the total cannot be 0.
            for (double& v : y) total += (v = std::exp(v - top));
            for (double& v : y) v /= total;
        }
        x = y;
    }
    const RefScaling& out = net.out;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The inverse of the input mapping: with the same numbers, 0 gives 0 + (0 + 1) * 10 / 2 =
        // 5.
        if (out.kind == "minmax") x[i] = out.first[i] + (x[i] - out.low) * (out.second[i] - out.first[i]) / (out.high - out.low);
        if (out.kind == "standard") x[i] = x[i] * out.second[i] + out.first[i];
    }
    return x;
}

struct Shape {
    std::size_t size;
    const char* activation;
};

struct FireCase {
    const char* name;
    std::size_t inputs;
    std::vector<Shape> layers;
    const char* in_scaling;
    const char* out_scaling;
    // Multiplies the weights only; biases stay within half a unit of 0.
    double weight_scale = 1.0;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const FireCase& c, std::ostream* os) { *os << c.name; }

RefScaling RandomScaling(const std::string& kind, std::size_t n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Low falls in -1..0 and high in 1..2, so high - low, a divisor when outputs are unscaled,
    // cannot be 0. Both are drawn even for an empty kind.
    RefScaling s{kind, -1.0 + u(rng), 1.0 + u(rng), {}, {}};
    for (std::size_t i = 0; i < n && !kind.empty(); ++i) {
        const double centre = -5.0 + 10.0 * u(rng);
        s.first.push_back(centre);
        // Keeps the other divisors away from 0 too: max lies at least about 1 above min, and a
        // standard deviation is at least 0.1.
        s.second.push_back(kind == "minmax" ? centre + 1.0 + 20.0 * u(rng) : 0.1 + 3.0 * u(rng));
    }
    return s;
}

// The order of the draws is part of the result: reordering them gives every case different numbers
// from the same seed.
RefNet RandomNet(const FireCase& c, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    RefNet net;
    net.inputs = c.inputs;
    std::size_t previous = c.inputs;
    for (const Shape& shape : c.layers) {
        RefLayer layer{shape.activation, {}, {}};
        for (std::size_t i = 0; i < shape.size; ++i) {
            std::vector<double> row(previous);
            for (double& w : row) w = c.weight_scale * u(rng);
            layer.weights.push_back(row);
            layer.biases.push_back(0.5 * u(rng));
        }
        net.layers.push_back(layer);
        previous = shape.size;
    }
    net.in = RandomScaling(c.in_scaling, c.inputs, rng);
    net.out = RandomScaling(c.out_scaling, previous, rng);
    return net;
}

// The cases widest_on_stack and widest_past_stack straddle this limit.
static_assert(korvid2::kFireOnStackValues == 256);

class FireTest : public ::testing::TestWithParam<FireCase> {};

TEST_P(FireTest, MatchesTheReferenceComputation) {
    // Seeding from the name gives each case its own numbers, so renaming a case changes its
    // network. std::hash may differ between standard libraries.
    std::mt19937_64 rng(std::hash<std::string>{}(GetParam().name));
    const RefNet ref = RandomNet(GetParam(), rng);
    const ReadResult read = ReadNetwork(ToDef(ref));
    ASSERT_TRUE(read.Ok()) << read.Error().message;
    // Raw inputs can fall outside a drawn min..max. Reference extends the line there without
    // clamping, and Fire has to match it.
    std::uniform_real_distribution<double> raw(-10.0, 10.0);
    for (int sample = 0; sample < 5; ++sample) {
        std::vector<double> x(ref.inputs);
        for (double& v : x) v = raw(rng);
        const std::vector<double> expected = Reference(ref, x);
        // The filler makes an output that Fire left unwritten show up as a mismatch.
        std::vector<double> got(expected.size(), -12345.0);
        ASSERT_TRUE(Fire(read.Value(), x, got));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_TRUE(std::isfinite(got[i])) << "output " << i;
            // The tolerance is absolute up to a size of 1 and relative above it: an expected 400
            // allows 4e-9.
            EXPECT_NEAR(got[i], expected[i], 1e-11 * std::max(1.0, std::abs(expected[i]))) << "output " << i;
        }
    }
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Networks, FireTest,
    ::testing::Values(
        FireCase{"linear", 3, {{2, "linear"}}, "", ""},
        FireCase{"logistic", 4, {{5, "logistic"}, {2, "logistic"}}, "", ""},
        FireCase{"tanh", 4, {{6, "tanh"}, {3, "tanh"}}, "", ""},
        FireCase{"relu", 5, {{8, "relu"}, {2, "linear"}}, "", ""},
        FireCase{"softmax", 3, {{4, "tanh"}, {5, "softmax"}}, "", ""},
        // Sums in the thousands: exp() overflows unless the largest is taken off first.
        FireCase{"softmax_large_sums", 6, {{4, "softmax"}}, "", "", 500.0},
        FireCase{"logistic_saturated", 6, {{4, "logistic"}}, "", "", 500.0},
        FireCase{"minmax_inputs", 4, {{3, "tanh"}, {2, "linear"}}, "minmax", ""},
        FireCase{"standard_inputs", 4, {{3, "relu"}, {2, "linear"}}, "standard", ""},
        FireCase{"minmax_outputs", 4, {{3, "tanh"}, {2, "logistic"}}, "", "minmax"},
        FireCase{"standard_outputs", 4, {{3, "tanh"}, {2, "linear"}}, "", "standard"},
        FireCase{"both_sides", 10, {{20, "relu"}, {1, "linear"}}, "standard", "minmax"},
        FireCase{"deep_mixed", 10, {{20, "relu"}, {20, "tanh"}, {20, "logistic"}, {3, "softmax"}}, "minmax", ""},
        // The widest vector at the stack's limit and one past it (kFireOnStackValues).
        FireCase{"widest_on_stack", 12, {{256, "tanh"}, {2, "linear"}}, "standard", ""},
        FireCase{"widest_past_stack", 12, {{257, "tanh"}, {2, "linear"}}, "standard", ""},
        FireCase{"wide_layers", 20, {{300, "relu"}, {300, "tanh"}, {4, "linear"}}, "standard", "standard"},
        // Large enough for the kernel to share the layer out among threads.
        FireCase{"threaded_layer", 101, {{5200, "tanh"}, {3, "linear"}}, "", ""},
        FireCase{"full_io", 101, {{30, "tanh"}, {101, "linear"}}, "standard", "minmax"}),
    [](const ::testing::TestParamInfo<FireCase>& info) { return info.param.name; });

class FireToy : public ::testing::Test {
protected:
    void SetUp() override {
        ReadResult read = ReadNetwork(test::kToyNetwork);
        // A fatal failure in SetUp keeps the test body from running, so no test fires an unread
        // network.
        ASSERT_TRUE(read.Ok());
        network_ = std::move(read).Value();
    }
    Network network_;
};

// The toy network takes two inputs and gives one output, so each refused call is one value short.
// The last check shows that a successful call does replace 42, which gives the unchanged value
// before it its meaning.
TEST_F(FireToy, RefusesShortBlocksAndWritesNothing) {
    std::vector<double> in = {1.0, 2.0};
    std::vector<double> out = {42.0};
    EXPECT_FALSE(Fire(network_, std::span(in).first(1), out));
    EXPECT_FALSE(Fire(network_, in, std::span(out).first(0)));
    EXPECT_EQ(out[0], 42.0);
    EXPECT_TRUE(Fire(network_, in, out));
    EXPECT_NE(out[0], 42.0);
}

// The shared block has two values for a single output, so the result lands in shared[0] over an
// input. Exact equality is required: reading an input after overwriting it would change the sum.
TEST_F(FireToy, OneBlockMayServeAsInputsAndOutputs) {
    std::vector<double> apart_in = {0.25, -0.75};
    std::vector<double> apart_out(1);
    ASSERT_TRUE(Fire(network_, apart_in, apart_out));
    std::vector<double> shared = {0.25, -0.75};
    ASSERT_TRUE(Fire(network_, shared, shared));
    EXPECT_EQ(shared[0], apart_out[0]);
}

}  // namespace
}  // namespace korvid2
