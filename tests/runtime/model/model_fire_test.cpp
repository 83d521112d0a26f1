// SPDX-License-Identifier: MIT
// Firing the parts of the network model beyond plain dense layers: layers
// that read all earlier values (graphs: graph_fire_test.cpp), FANN's steepness and its limit, mixed
// layers, and the activation functions at values known independently of
// the code (erf, log 2, FANN's stepwise knots).
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "korvid2/fire.h"
#include "korvid2/network.h"

namespace korvid2 {
namespace {

// Builds small networks in memory and checks what Fire computes and what IsConsistent refuses. The
// firing tests fill a Network field by field, hand Fire an output vector already sized to the last
// layer, and compare the result with a second computation or with constants. The parameterized
// suites use one neuron of weight 1 and bias 0, so the input itself reaches the activation step.
// The consistency test starts from a network that passes and makes one edit per case, each to be
// refused with a message.
Layer MakeLayer(std::size_t size, std::size_t inputs, Activation activation, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Layer layer;
    layer.size = size;
    layer.inputs = inputs;
    layer.activation = activation;
    // One row of weights per neuron: neuron i owns the entries from i * inputs up to (i + 1) *
    // inputs, which is how Sum reads them.
    layer.weights.resize(size * inputs);
    for (double& w : layer.weights) w = u(rng);
    layer.biases.resize(size);
    for (double& b : layer.biases) b = u(rng);
    return layer;
}

// The value of neuron i before its activation function, worked out apart from Fire. With 7 inputs,
// neuron 1 takes weights 7 to 13. The vector x must hold at least layer.inputs values.
double Sum(const Layer& layer, std::size_t i, const std::vector<double>& x) {
    double sum = layer.biases[i];
    for (std::size_t j = 0; j < layer.inputs; ++j) sum += layer.weights[i * layer.inputs + j] * x[j];
    return sum;
}

// A shortcut network as FANN builds one: 3 inputs, hidden layers of 4 and
// 2 reading everything before them, an output layer of 2 likewise.
TEST(ModelFire, LayersReadingAllEarlierValuesSeeTheInputsAndEveryLayer) {
    std::mt19937_64 rng(7);
    Network net;
    net.inputs = 3;
    net.layers.push_back(MakeLayer(4, 3, Activation::Tanh, rng));
    // The 7 inputs are the 3 network inputs plus the 4 values of the first layer; the output
    // layer's 9 add the 2 values of this one.
    net.layers.push_back(MakeLayer(2, 7, Activation::Logistic, rng));
    net.layers.back().reads = LayerInputs::AllEarlier;
    net.layers.push_back(MakeLayer(2, 9, Activation::Linear, rng));
    net.layers.back().reads = LayerInputs::AllEarlier;
    std::string problem;
    ASSERT_TRUE(IsConsistent(net, &problem)) << problem;

    const std::vector<double> x = {0.3, -1.2, 2.0};
    // Grows as the reference computation runs: the inputs first, then the values of each layer in
    // order.
    std::vector<double> all = x;
    for (const Layer& layer : net.layers) {
        // A layer that does not read everything takes the last layer.inputs values, for the first
        // layer the 3 network inputs. The copy is made before the neurons append to all, so
        // neurons of one layer do not read each other's values.
        std::vector<double> in = layer.reads == LayerInputs::AllEarlier
                                     ? all
                                     : std::vector<double>(all.end() - static_cast<long>(layer.inputs), all.end());
        for (std::size_t i = 0; i < layer.size; ++i) {
            const double s = Sum(layer, i, in);
            all.push_back(layer.activation == Activation::Tanh       ? std::tanh(s)
                          : layer.activation == Activation::Logistic ? 1.0 / (1.0 + std::exp(-s))
                                                                     : s);
        }
    }
    std::vector<double> out(2);
    ASSERT_TRUE(Fire(net, x, out));
    // By now all holds 3 + 4 + 2 + 2 = 11 values, and the network's outputs are the last two, at 9
    // and 10.
    EXPECT_NEAR(out[0], all[all.size() - 2], 1e-14);
    EXPECT_NEAR(out[1], all[all.size() - 1], 1e-14);
}

// One neuron, one input of weight 1 and bias 0: the output is f(limit(s * x)).
struct SteepCase {
    const char* name;
    Activation activation;
    double steepness;
    double input;
    double expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SteepCase.
void PrintTo(const SteepCase& c, std::ostream* os) { *os << c.name; }

class Steepness : public ::testing::TestWithParam<SteepCase> {};

// The bound applies to the product of steepness and sum, and shrinks as the steepness grows.
// Results are compared exactly, since the products and limits in the table are exact in double.
TEST_P(Steepness, IsAppliedAndLimitedAtOneHundredFiftyOverTheSteepness) {
    const SteepCase& c = GetParam();
    Network net;
    net.inputs = 1;
    Layer layer;
    layer.size = 1;
    layer.inputs = 1;
    layer.activation = c.activation;
    layer.steepness = {c.steepness};
    layer.weights = {1.0};
    layer.biases = {0.0};
    net.layers.push_back(layer);
    ASSERT_TRUE(IsConsistent(net));
    std::vector<double> out(1);
    ASSERT_TRUE(Fire(net, std::vector<double>{c.input}, out));
    EXPECT_EQ(out[0], c.expected);
}

// With steepness 0.5 the product 80 is below the limit of 300 and stays; with 2 the product 320 is
// cut to 150 / 2 = 75, not to 150. The sine case shows that the limit comes before the function.
// Steepness 0 must give 0 although the limit divides by it.
INSTANTIATE_TEST_SUITE_P(Cases, Steepness,
                         ::testing::Values(SteepCase{"linear_below_limit", Activation::Linear, 0.5, 160.0, 80.0},
                                           SteepCase{"linear_limited_at_150", Activation::Linear, 1.0, 160.0, 150.0},
                                           SteepCase{"limit_is_on_the_product", Activation::Linear, 2.0, 160.0, 75.0},
                                           SteepCase{"negative_side", Activation::Linear, 1.0, -1e300, -150.0},
                                           SteepCase{"sine_of_the_limit", Activation::FannSinSymmetric, 1.0, 160.0,
                                                     std::sin(150.0)},
                                           SteepCase{"zero_steepness_gives_zero", Activation::Linear, 0.0, 5.0, 0.0},
                                           SteepCase{"threshold_at_zero", Activation::FannThreshold, 0.5, 0.0, 1.0}),
                         [](const ::testing::TestParamInfo<SteepCase>& info) { return info.param.name; });

// Functions at points whose values are known from elsewhere.
struct ValueCase {
    const char* name;
    Activation activation;
    // The meaning depends on the function: lower and upper bound for Clip, the slope below zero
    // for LeakyRelu, the factor of the negative branch for Elu, and that factor and an overall
    // scale for Selu.
    ActivationParameters parameters;
    double x;
    double expected;
    double tolerance;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class Values : public ::testing::TestWithParam<ValueCase> {};

// Steepness is left unset here, and the sum then reaches the function without the limit of 150, as
// softplus of 800 giving 800 shows.
TEST_P(Values, MatchKnownValues) {
    const ValueCase& c = GetParam();
    Network net;
    net.inputs = 1;
    Layer layer;
    layer.size = 1;
    layer.inputs = 1;
    layer.activation = c.activation;
    layer.parameters = c.parameters;
    layer.weights = {1.0};
    layer.biases = {0.0};
    net.layers.push_back(layer);
    std::string problem;
    ASSERT_TRUE(IsConsistent(net, &problem)) << problem;
    std::vector<double> out(1);
    ASSERT_TRUE(Fire(net, std::vector<double>{c.x}, out));
    // The tolerance is relative because the results differ widely in size: for softplus_far_below,
    // near 1.9e-22, an absolute 1e-15 would accept even 0.
    if (c.tolerance == 0.0) {
        EXPECT_EQ(out[0], c.expected);
    } else {
        EXPECT_NEAR(out[0], c.expected, c.tolerance * std::abs(c.expected));
    }
}

constexpr double kNoParameters = 0.0;
// Some values by hand: Elu with factor 2 at -1 is 2 * (exp(-1) - 1), about -1.264; the FANN
// Gaussian at 2 is exp(-4); Elliot at 3 is 0.5 * 3 / (1 + 3) + 0.5 = 0.875. LogSoftmax over a
// single value is x - log(exp(x)), so 0 for 123 as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, Values,
    ::testing::Values(
        // Φ(1) = 0.841344746068542948585...
        ValueCase{"gelu_of_1", Activation::Gelu, {}, 1.0, 0.8413447460685429486, 2e-16},
        ValueCase{"gelu_of_minus_3", Activation::Gelu, {}, -3.0, -3.0 * 0.0013498980316300946, 1e-14},
        ValueCase{"softplus_of_0_is_log_2", Activation::Softplus, {}, 0.0, 0.6931471805599453094, 2e-16},
        ValueCase{"softplus_does_not_overflow", Activation::Softplus, {}, 800.0, 800.0, 0.0},
        ValueCase{"softplus_far_below", Activation::Softplus, {}, -50.0, 1.9287498479639178e-22, 1e-15},
        ValueCase{"elu_below", Activation::Elu, {2.0, kNoParameters}, -1.0, 2.0 * (0.36787944117144233 - 1.0), 1e-15},
        ValueCase{"elu_above", Activation::Elu, {2.0, kNoParameters}, 3.5, 3.5, 0.0},
        ValueCase{"selu_below",
                  Activation::Selu,
                  {1.6732632423543772, 1.0507009873554805},
                  -1.0,
                  -1.0507009873554805 * 1.6732632423543772 * 0.6321205588285577,
                  1e-15},
        ValueCase{"selu_above",
                  Activation::Selu,
                  {1.6732632423543772, 1.0507009873554805},
                  2.0,
                  2.0 * 1.0507009873554805,
                  0.0},
        ValueCase{"leaky_relu_below", Activation::LeakyRelu, {0.25, kNoParameters}, -2.0, -0.5, 0.0},
        ValueCase{"clip_below", Activation::Clip, {-1.0, 1.0}, -7.0, -1.0, 0.0},
        ValueCase{"clip_inside", Activation::Clip, {-1.0, 1.0}, 0.5, 0.5, 0.0},
        ValueCase{"clip_above", Activation::Clip, {-1.0, 2.0}, 9.0, 2.0, 0.0},
        ValueCase{"log_softmax_of_one_value", Activation::LogSoftmax, {}, 123.0, 0.0, 0.0},
        // FANN's knots: results at the knots, and beyond the outer ones.
        ValueCase{"stepwise_at_middle", Activation::FannSigmoidStepwise, {}, 0.0, 0.5, 1e-15},
        ValueCase{"stepwise_below", Activation::FannSigmoidStepwise, {}, -2.7, 0.0, 0.0},
        ValueCase{"stepwise_above", Activation::FannSigmoidStepwise, {}, 2.7, 1.0, 0.0},
        ValueCase{"stepwise_knot", Activation::FannSigmoidStepwise, {}, 5.49306154251098632812e-01, 0.75, 0.0},
        ValueCase{"symmetric_stepwise_below", Activation::FannSigmoidSymmetricStepwise, {}, -3.0, -1.0, 0.0},
        ValueCase{"symmetric_stepwise_middle", Activation::FannSigmoidSymmetricStepwise, {}, 0.0, 0.0, 0.0},
        ValueCase{"fann_sigmoid_doubles_x", Activation::FannSigmoid, {}, 0.5, 1.0 / (1.0 + std::exp(-1.0)), 1e-16},
        ValueCase{"fann_gaussian", Activation::FannGaussian, {}, 2.0, 0.018315638888734179, 1e-15},
        ValueCase{"fann_elliot", Activation::FannElliot, {}, 3.0, 0.875, 0.0},
        ValueCase{"fann_elliot_symmetric", Activation::FannElliotSymmetric, {}, -3.0, -0.75, 0.0},
        ValueCase{"fann_cos", Activation::FannCos, {}, 0.0, 1.0, 0.0},
        ValueCase{"fann_gaussian_stepwise_is_zero", Activation::FannGaussianStepwise, {}, 0.3, 0.0, 0.0},
        ValueCase{"fann_rect_leaky", Activation::FannLinearPieceRectLeaky, {}, -4.0, -0.04, 0.0}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

// exp(1000) is beyond the range of double, so taking the softmax and then its log would give no
// finite result; the largest sum has to be subtracted first.
TEST(ModelFire, LogSoftmaxOfLargeSumsIsTheLogOfSoftmax) {
    Network net;
    net.inputs = 3;
    Layer layer;
    layer.size = 3;
    layer.inputs = 3;
    layer.activation = Activation::LogSoftmax;
    layer.weights = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    layer.biases = {0, 0, 0};
    net.layers.push_back(layer);
    std::vector<double> out(3);
    ASSERT_TRUE(Fire(net, std::vector<double>{1000.0, 999.0, 990.0}, out));
    // Less their largest, the sums are 0, -1 and -10. The total is about 1.3679 and its log about
    // 0.3133, so the first output is about -0.3133.
    const double total = 1.0 + std::exp(-1.0) + std::exp(-10.0);
    EXPECT_NEAR(out[0], -std::log(total), 1e-15);
    EXPECT_NEAR(out[1], -1.0 - std::log(total), 1e-15);
    EXPECT_NEAR(out[2], -10.0 - std::log(total), 1e-14);
}

// Tanh stands at positions 0, 1 and 4 with other functions between, so each result has to land at
// its own neuron's position.
TEST(ModelFire, MixedLayersGiveEachNeuronItsOwnFunction) {
    Network net;
    net.inputs = 1;
    Layer layer;
    layer.size = 5;
    layer.inputs = 1;
    layer.activation = Activation::Mixed;
    layer.neuron_activations = {Activation::Tanh, Activation::Tanh, Activation::FannThreshold, Activation::Linear,
                                Activation::Tanh};
    // With input -0.5 the sums are -0.5, -1, -0.5, -1.5 and 0.5; the third is below zero, so the
    // threshold gives 0.
    layer.weights = {1, 2, 1, 3, -1};
    layer.biases = {0, 0, 0, 0, 0};
    net.layers.push_back(layer);
    std::string problem;
    ASSERT_TRUE(IsConsistent(net, &problem)) << problem;
    std::vector<double> out(5);
    ASSERT_TRUE(Fire(net, std::vector<double>{-0.5}, out));
    EXPECT_EQ(out, (std::vector<double>{std::tanh(-0.5), std::tanh(-1.0), 0.0, -1.5, std::tanh(0.5)}));
}

// A layer with no weights and no biases that takes its values through adds alone; what it adds
// must have its own size.
Layer Weightless(std::size_t size, std::vector<Source> adds) {
    Layer layer;
    layer.size = size;
    layer.reads = LayerInputs::Listed;
    layer.adds = std::move(adds);
    return layer;
}

TEST(ModelConsistency, RefusesNetworksWhoseFieldsDisagree) {
    const auto base = [] {
        Network net;
        net.inputs = 2;
        Layer layer;
        layer.size = 2;
        layer.inputs = 2;
        layer.activation = Activation::Tanh;
        layer.weights = {1, 2, 3, 4};
        layer.biases = {0, 0};
        net.layers.push_back(layer);
        return net;
    };
    // Has to pass first, otherwise a refusal below would not show that the edit caused it. Each
    // case then edits a new copy from base().
    ASSERT_TRUE(IsConsistent(base()));
    Network graph = base();  // what the graph cases below break
    // Source 0 is the network inputs and source k is layers[k - 1], so this layer adds the inputs
    // and the first layer, both of size 2.
    graph.layers.push_back(Weightless(2, {0, 1}));
    graph.outputs_from = {2, 0};
    graph.output_names = {"a", "b", "c", "d"};
    ASSERT_TRUE(IsConsistent(graph));
    struct Broken {
        const char* what;
        void (*edit)(Network&);
    };
    const Broken cases[] = {
        {"weights short", [](Network& n) { n.layers[0].weights.pop_back(); }},
        {"biases long", [](Network& n) { n.layers[0].biases.push_back(1); }},
        {"inputs wrong", [](Network& n) { n.layers[0].inputs = 3; }},
        {"all earlier with too few inputs",
         [](Network& n) {
             n.layers[0].reads = LayerInputs::AllEarlier;
             n.layers[0].inputs = 1;
         }},
        {"mixed without a list", [](Network& n) { n.layers[0].activation = Activation::Mixed; }},
        {"list without mixed",
         [](Network& n) {
             n.layers[0].neuron_activations = {Activation::Tanh, Activation::Tanh};
         }},
        {"softmax in a mixed layer",
         [](Network& n) {
             // Softmax needs the sums of the whole layer, so it cannot be one neuron's own
             // function.
             n.layers[0].activation = Activation::Mixed;
             n.layers[0].neuron_activations = {Activation::Tanh, Activation::Softmax};
         }},
        {"negative steepness",
         [](Network& n) {
             n.layers[0].steepness = {0.5, -0.5};
         }},
        {"steepness short", [](Network& n) { n.layers[0].steepness = {0.5}; }},
        {"clip reversed",
         [](Network& n) {
             n.layers[0].activation = Activation::Clip;
             n.layers[0].parameters = {1, -1};
         }},
        {"weight not finite", [](Network& n) { n.layers[0].weights[1] = std::numeric_limits<double>::infinity(); }},
        {"names short", [](Network& n) { n.input_names = {"a"}; }},
        {"scaling short",
         [](Network& n) {
             n.output_scaling = StandardScaling{{0}, {1}};
         }},
        {"no layers", [](Network& n) { n.layers.clear(); }},
        // Graphs.
        {"a layer reading itself",
         [](Network& n) {
             // Source 1 is this layer itself. It has the expected 2 values, so the size fits and
             // the order is what is wrong.
             n.layers[0].reads = LayerInputs::Listed;
             n.layers[0].sources = {1};
         }},
        {"sources of a layer that does not list them", [](Network& n) { n.layers[0].sources = {0}; }},
        {"listed sources of another size",
         [](Network& n) {
             // The network inputs listed twice make 2 + 2 = 4 values, while the layer has 2
             // inputs.
             n.layers[0].reads = LayerInputs::Listed;
             n.layers[0].sources = {0, 0};
         }},
        {"an add of another size", [](Network& n) { n.layers.push_back(Weightless(3, {1})); }},
        {"an add of a later layer", [](Network& n) { n.layers[0].adds = {1}; }},
        {"a layer without weights adding nothing", [](Network& n) { n.layers.push_back(Weightless(2, {})); }},
        {"a layer without weights with biases",
         [](Network& n) {
             n.layers.push_back(Weightless(2, {1}));
             n.layers[1].biases = {0, 0};
         }},
        {"steepness with an add",
         [](Network& n) {
             n.layers[0].steepness = {1, 1};
             n.layers[0].adds = {0};
         }},
        {"too many adds", [](Network& n) { n.layers[0].adds.assign(kMaxSources + 1, 0); }},
        {"outputs beyond the layers", [](Network& n) { n.outputs_from = {2}; }},
        {"output names of the last layer, not the outputs",
         [](Network& n) {
             // The two sources give 2 + 2 = 4 outputs, so two names fit the last layer but not the
             // outputs.
             n.outputs_from = {0, 1};
             n.output_names = {"a", "b"};
         }},
    };
    for (const Broken& c : cases) {
        Network net = base();
        c.edit(net);
        std::string problem;
        EXPECT_FALSE(IsConsistent(net, &problem)) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
}

}  // namespace
}  // namespace korvid2
