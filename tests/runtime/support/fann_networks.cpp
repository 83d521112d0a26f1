// SPDX-License-Identifier: MIT
#include "support/fann_networks.h"

#include <filesystem>
#include <random>
#include <variant>

#include <gtest/gtest.h>

#include "korvid2/reader.h"

namespace korvid2::test {
namespace {
namespace fs = std::filesystem;

// Casts to float and widens back, so the vector still holds doubles but only values that a float
// can represent: 0.1 becomes about 0.10000000149.
void RoundAll(std::vector<double>& values) {
    for (double& v : values) v = static_cast<float>(v);
}

// FANN's functions, LINEAR aside (it is the plain Linear).
const Activation kFannFunctions[] = {
    Activation::FannThreshold,        Activation::FannThresholdSymmetric,       Activation::FannSigmoid,
    Activation::FannSigmoidStepwise,  Activation::FannSigmoidSymmetric,         Activation::FannSigmoidSymmetricStepwise,
    Activation::FannGaussian,         Activation::FannGaussianSymmetric,        Activation::FannGaussianStepwise,
    Activation::FannElliot,           Activation::FannElliotSymmetric,          Activation::FannLinearPiece,
    Activation::FannLinearPieceSymmetric, Activation::FannSinSymmetric,         Activation::FannCosSymmetric,
    Activation::FannSin,              Activation::FannCos,                      Activation::FannLinearPieceRect,
    Activation::FannLinearPieceRectLeaky};

// One layer to build; all_earlier makes it read the network's inputs and the outputs of all layers
// before it, as in a shortcut network.
struct Shape {
    std::size_t size;
    Activation activation;
    bool all_earlier = false;
};

// Layers with FANN's steepness, uniform in [0.25, 2], and weights uniform
// in +-range: with 3 inputs in [-2, 2] the sums cross every knot of the
// stepwise functions, and a range of 100 drives them into FANN's limit.
Network FannNetwork(std::size_t inputs, const std::vector<Shape>& shapes, unsigned seed, double range = 1.5) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> weight(-range, range);
    std::uniform_real_distribution<double> steepness(0.25, 2.0);
    Network net;
    net.inputs = inputs;
    // Counts the network's inputs and the neurons built so far. It grows only after a layer has
    // taken its input count, so no layer reads itself: 3 inputs and shortcut layers of 4, 3 and 2
    // neurons read 3, 7 and 10 values.
    std::size_t all = inputs;
    for (const Shape& shape : shapes) {
        Layer layer;
        layer.size = shape.size;
        layer.reads = shape.all_earlier ? LayerInputs::AllEarlier : LayerInputs::Previous;
        layer.inputs = shape.all_earlier ? all : net.layers.empty() ? inputs : net.layers.back().size;
        layer.activation = shape.activation;
        // One row of weights per neuron: the weight from input j to neuron i is at i * inputs + j,
        // which MakeSparse relies on.
        layer.weights.resize(layer.size * layer.inputs);
        // Weights, biases and steepness come from one generator in this order, so reordering the
        // draws changes the network that a seed stands for.
        for (double& w : layer.weights) w = weight(rng);
        layer.biases.resize(layer.size);
        for (double& b : layer.biases) b = weight(rng);
        layer.steepness.resize(layer.size);
        for (double& s : layer.steepness) s = steepness(rng);
        all += layer.size;
        net.layers.push_back(std::move(layer));
    }
    return net;
}

// Every function of the list once per neuron, in turn.
void MixFunctions(Layer& layer, const std::vector<Activation>& functions) {
    layer.activation = Activation::Mixed;
    layer.neuron_activations.clear();
    for (std::size_t i = 0; i < layer.size; ++i) layer.neuron_activations.push_back(functions[i % functions.size()]);
}

// FANN's sparse layers: every other connection missing (a weight of 0),
// the rest listed per neuron with the bias last, as FANN adds them.
void MakeSparse(Layer& layer) {
    // Clears any earlier lists, then appends the columns of all neurons one after another;
    // connection_counts tells where each neuron's part ends.
    layer.connection_counts.assign(layer.size, 0);
    layer.connection_columns.clear();
    for (std::size_t i = 0; i < layer.size; ++i) {
        for (std::size_t j = 0; j < layer.inputs; ++j) {
            // Neuron 0 keeps the even inputs, neuron 1 the odd ones, and so on in turn. A dropped
            // weight stays in the full matrix as 0, so the matrix and the connection list describe
            // the same layer.
            if ((i + j) % 2 == 1) {
                layer.weights[i * layer.inputs + j] = 0.0;
                continue;
            }
            layer.connection_columns.push_back(static_cast<std::uint32_t>(j));
            ++layer.connection_counts[i];
        }
        // The column one past the last input stands for the bias, and the count includes it: with
        // 4 inputs neuron 0 lists 0, 2, 4 and has a count of 3.
        layer.connection_columns.push_back(static_cast<std::uint32_t>(layer.inputs));
        ++layer.connection_counts[i];
    }
}

// Means fall between -1.25 and 1.25, while deviations and factors are at least 0.5 and so never 0.
// The vectors have `count` entries each, which must match the network's inputs or outputs.
FannScaling RandomFannScaling(std::size_t count, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.5, 3.0);
    FannScaling s;
    for (std::size_t i = 0; i < count; ++i) {
        s.mean.push_back(u(rng) - 1.75);
        s.deviation.push_back(u(rng));
        s.new_min.push_back(-1.0);
        s.factor.push_back(u(rng));
    }
    return s;
}

}  // namespace

// Builds one small network per function, then one per special feature, then one that combines
// several. The loop uses up seeds 1 to 19 and the later cases have fixed seeds from 40, so their
// random numbers do not depend on the length of the function list.
std::vector<FannCase> FannOnnxCases() {
    std::vector<FannCase> cases;
    unsigned seed = 1;
    for (const Activation f : kFannFunctions) {
        cases.push_back({std::string(ActivationName(f)), FannNetwork(3, {{5, f}, {2, f}}, seed++)});
    }
    Network limited = FannNetwork(3, {{6, Activation::FannSigmoidSymmetric}, {2, Activation::FannSin}}, 40, 100.0);
    cases.push_back({"limited_sums", limited});
    Network flat = FannNetwork(2, {{3, Activation::FannSigmoid}, {1, Activation::Linear}}, 41);
    // One value per neuron of the first layer; the ordinary neuron between the two zeros shows
    // whether a steepness of 0 is handled per neuron.
    flat.layers[0].steepness = {0.0, 1.0, 0.0};
    cases.push_back({"steepness_zero", flat});
    // The 19 neurons match the 19 entries of kFannFunctions, so each function is used exactly
    // once; a longer list needs a larger layer. Linear is only a placeholder that MixFunctions
    // replaces.
    Network mixed = FannNetwork(3, {{19, Activation::Linear}, {4, Activation::Linear}}, 42);
    MixFunctions(mixed.layers[0], std::vector<Activation>(std::begin(kFannFunctions), std::end(kFannFunctions)));
    MixFunctions(mixed.layers[1], {Activation::Tanh, Activation::FannElliot, Activation::Linear, Activation::Logistic});
    cases.push_back({"mixed", mixed});
    Network sparse = FannNetwork(4, {{6, Activation::FannSigmoidSymmetric}, {3, Activation::FannGaussian}}, 43);
    for (Layer& layer : sparse.layers) MakeSparse(layer);
    cases.push_back({"sparse", sparse});
    Network shortcut = FannNetwork(3, {{4, Activation::FannSigmoidSymmetric, true}, {3, Activation::FannElliot, true},
                                       {2, Activation::Linear, true}},
                                   44);
    cases.push_back({"shortcut", shortcut});
    Network scaled = FannNetwork(3, {{5, Activation::FannSigmoidSymmetric}, {2, Activation::FannLinearPieceSymmetric}}, 45);
    scaled.input_scaling = RandomFannScaling(3, 46);
    scaled.output_scaling = RandomFannScaling(2, 47);
    cases.push_back({"scaled", scaled});
    // The second layer reads 4 inputs and 7 neurons, 11 values; made sparse, its neuron 0 keeps
    // the 6 even columns and the bias, 7 connections.
    Network all = FannNetwork(4, {{7, Activation::Linear, true}, {3, Activation::FannSigmoid, true}}, 48);
    MixFunctions(all.layers[0], {Activation::FannGaussianSymmetric, Activation::FannSigmoidStepwise, Activation::FannCos});
    MakeSparse(all.layers[1]);
    all.input_scaling = RandomFannScaling(4, 49);
    all.output_scaling = RandomFannScaling(3, 50);
    cases.push_back({"sparse_shortcut_mixed_scaled", all});
    // The shipped sample that libfann trained (a shortcut net with scaling).
    const ReadResult sample = ReadNetworkFile(fs::path(KORVID2_TEST_DRIVE_C) / "temp" / "tvantor" / "netfile10.net");
    // An unreadable sample is reported as a test failure, yet the generated cases are still
    // returned.
    EXPECT_TRUE(sample.Ok()) << sample.Error().message;
    if (sample.Ok()) cases.push_back({"sample_netfile10", sample.Value()});
    return cases;
}

// Works on its own copy, so the caller keeps the unrounded network to compare with.
Network RoundedToFloat(Network net) {
    for (Layer& layer : net.layers) {
        RoundAll(layer.weights);
        RoundAll(layer.biases);
        RoundAll(layer.steepness);
        RoundAll(layer.slopes);
        RoundAll(layer.scale);
        RoundAll(layer.shift);
        // HardSwish's own slope 1/6 is written as the operator, not as a number.
        const bool own = layer.activation == Activation::HardSwish && layer.parameters.a == 1.0 / 6.0 &&
                         layer.parameters.b == 0.5;
        // The test above is exact in double: a HardSwish whose slope was already rounded to float
        // does not match 1.0 / 6.0 and is rounded like any other layer.
        if (!own) {
            layer.parameters.a = static_cast<float>(layer.parameters.a);
            layer.parameters.b = static_cast<float>(layer.parameters.b);
        }
    }
    // The pointers let both scalings be changed in place. A variant holds one alternative at a
    // time, so at most one of the three branches applies, and a network without scaling passes
    // through unchanged.
    for (Scaling* scaling : {&net.input_scaling, &net.output_scaling}) {
        if (auto* s = std::get_if<StandardScaling>(scaling)) {
            RoundAll(s->mean);
            RoundAll(s->sd);
        }
        if (auto* s = std::get_if<MinMaxScaling>(scaling)) {
            RoundAll(s->min);
            RoundAll(s->max);
            s->low = static_cast<float>(s->low);
            s->high = static_cast<float>(s->high);
        }
        if (auto* s = std::get_if<FannScaling>(scaling)) {
            RoundAll(s->mean);
            RoundAll(s->deviation);
            RoundAll(s->new_min);
            RoundAll(s->factor);
        }
    }
    return net;
}

// Turns each value z into mean + z * deviation, in place: with mean 1 and deviation 2 the range
// [-2, 2] becomes [-3, 5]. Rows must be no wider than the scaling's vectors, and a second call
// would scale them again.
void ToRawInputs(const Network& net, std::vector<std::vector<double>>& rows) {
    if (const auto* scaling = std::get_if<FannScaling>(&net.input_scaling)) {
        for (auto& row : rows) {
            for (std::size_t i = 0; i < row.size(); ++i) row[i] = scaling->mean[i] + row[i] * scaling->deviation[i];
        }
    }
}

}  // namespace korvid2::test
