// SPDX-License-Identifier: MIT
#include "hand_made.h"

#include <string>

namespace samples {

namespace {

// Builds sample networks by writing their weights down instead of training them. Each public
// function starts from TenInputs, then adds layers and output names, and CelsiusNetwork also an
// output scaling. Weights lie row by row: in a layer with m inputs, the weight from input i to
// neuron n is at n * m + i. MaximumNetwork is the involved one: KnockoutRound emits ReLU layers
// and returns the surviving values as linear forms, until a single form is left for the last
// neuron.
constexpr int kInputs = 10;

// Counts from 1: "x" and 3 give x1, x2, x3.
std::vector<std::string> Numbered(const std::string& stem, int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back(stem + std::to_string(i));
    return names;
}

// Ones on the diagonal, for size 10 at 0, 11, 22 and so on, hand each input unchanged to the
// activation.
DenseLayer Identity(int size, Activation activation) {
    DenseLayer layer{size, activation, std::vector<double>(static_cast<std::size_t>(size) * size, 0.0),
                     std::vector<double>(static_cast<std::size_t>(size), 0.0)};
    for (int i = 0; i < size; ++i) layer.weights[static_cast<std::size_t>(i) * size + i] = 1.0;
    return layer;
}

SampleNetwork TenInputs(std::string file_name, std::vector<std::string> comments) {
    SampleNetwork network;
    network.file_name = std::move(file_name);
    network.comments = std::move(comments);
    network.inputs = kInputs;
    network.input_names = Numbered("x", kInputs);
    return network;
}

// A value that the next layer sees as a linear form over the current
// layer's neurons.
using LinearForm = std::vector<double>;

// Both forms must be over the same layer, and so of equal length. (1, 0) and (0, 1) give (1, -1).
LinearForm Difference(const LinearForm& a, const LinearForm& b) {
    LinearForm out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] - b[i];
    return out;
}

LinearForm Negated(const LinearForm& a) {
    LinearForm out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = 0.0 - a[i];  // +0, not -0, for the zeros
    return out;
}

// Adds one row of weights. The form needs one entry per input of the layer, or the rows after it
// would shift.
void AddReluNeuron(DenseLayer& layer, const LinearForm& form) {
    layer.weights.insert(layer.weights.end(), form.begin(), form.end());
    layer.biases.push_back(0.0);
    ++layer.size;
}

// One round of a knockout: max(a, b) = relu(a - b) + relu(b) - relu(-b), and
// an unpaired value passes as relu(a) - relu(-a). Halves the field.
std::vector<LinearForm> KnockoutRound(const std::vector<LinearForm>& field, DenseLayer& layer) {
    layer = DenseLayer{0, Activation::Relu, {}, {}};
    // Winners are kept as (neuron, weight) pairs for now, because a form needs the layer's final
    // size, known only after the last pair.
    std::vector<std::vector<std::pair<int, double>>> winners;
    // Ten values make 5 pairs and 15 neurons. Five make 2 pairs and a single, so 2 * 3 + 2 = 8
    // neurons and 3 winners.
    for (std::size_t i = 0; i < field.size(); i += 2) {
        const int first = layer.size;
        if (i + 1 < field.size()) {
            AddReluNeuron(layer, Difference(field[i], field[i + 1]));
            AddReluNeuron(layer, field[i + 1]);
            AddReluNeuron(layer, Negated(field[i + 1]));
            // For a = -5 and b = -2 the neurons give relu(-3) = 0, relu(-2) = 0 and relu(2) = 2,
            // so the winner is 0 + 0 - 2 = -2.
            winners.push_back({{first, 1.0}, {first + 1, 1.0}, {first + 2, -1.0}});
        } else {
            // One ReLU alone would turn a negative value into 0. With two, -4 gives 0 and 4, and 0
            // - 4 restores it.
            AddReluNeuron(layer, field[i]);
            AddReluNeuron(layer, Negated(field[i]));
            winners.push_back({{first, 1.0}, {first + 1, -1.0}});
        }
    }
    std::vector<LinearForm> next;
    for (const auto& terms : winners) {
        // The new form is over the neurons of this layer, no longer over those that `field`
        // referred to.
        LinearForm form(static_cast<std::size_t>(layer.size), 0.0);
        for (const auto& [neuron, weight] : terms) form[static_cast<std::size_t>(neuron)] = weight;
        next.push_back(form);
    }
    return next;
}

}  // namespace

SampleNetwork MeanNetwork() {
    SampleNetwork network = TenInputs("netfile1.def", {"The mean of the ten inputs: one linear neuron, each weight 0.1."});
    network.layers.push_back(DenseLayer{1, Activation::Linear, std::vector<double>(kInputs, 0.1), {0.0}});
    network.output_names = {"mean"};
    return network;
}

SampleNetwork SoftmaxShareNetwork() {
    SampleNetwork network = TenInputs("netfile4.def", {"Softmax share of each input: e^xi / (e^x1 + ... + e^x10).",
                                                       "The first output is the share of sample 1."});
    // Softmax works on the whole layer at once, so it must see the raw inputs. Ten equal inputs
    // give ten shares of 0.1.
    network.layers.push_back(Identity(kInputs, Activation::Softmax));
    network.output_names = Numbered("share", kInputs);
    return network;
}

SampleNetwork CelsiusNetwork() {
    SampleNetwork network = TenInputs("netfile5.def", {"Each input from degrees Celsius to degrees Fahrenheit.",
                                                       "The layer passes the values on; the output scaling maps",
                                                       "0..100 (water freezes..boils) onto 32..212."});
    network.input_names = Numbered("celsius", kInputs);
    network.layers.push_back(Identity(kInputs, Activation::Linear));
    network.output_names = Numbered("fahrenheit", kInputs);
    network.output_scaling.kind = Scaling::Kind::MinMax;
    network.output_scaling.lo = 0.0;
    network.output_scaling.hi = 100.0;
    // One pair per output. An input of 25 becomes 32 + 25 / 100 * 180 = 77.
    network.output_scaling.params.assign(kInputs, {32.0, 212.0});
    return network;
}

SampleNetwork MaximumNetwork() {
    SampleNetwork network = TenInputs("netfile6.def", {"The largest of the ten inputs, from ReLU layers only:",
                                                       "a knockout of pairs, max(a, b) = relu(a - b) + relu(b) - relu(-b)."});
    // At the start the forms are over the inputs themselves, and form i picks out input i.
    std::vector<LinearForm> field;
    for (int i = 0; i < kInputs; ++i) {
        LinearForm unit(kInputs, 0.0);
        unit[static_cast<std::size_t>(i)] = 1.0;
        field.push_back(unit);
    }
    // The field shrinks from 10 to 5, 3, 2 and 1, which gives ReLU layers of 15, 8, 5 and 3
    // neurons.
    while (field.size() > 1) {
        DenseLayer layer;
        field = KnockoutRound(field, layer);
        network.layers.push_back(std::move(layer));
    }
    // The last form is 1, 1, -1 over three neurons. This neuron must be linear, since a ReLU would
    // turn a negative maximum into 0.
    network.layers.push_back(DenseLayer{1, Activation::Linear, field.front(), {0.0}});
    network.output_names = {"maximum"};
    return network;
}

SampleNetwork MeanAbsoluteNetwork() {
    SampleNetwork network = TenInputs("netfile8.def", {"The mean of the absolute values of the ten inputs:",
                                                       "|x| = relu(x) + relu(-x), then a mean with weights 0.1."});
    DenseLayer halves{2 * kInputs, Activation::Relu, std::vector<double>(2 * kInputs * kInputs, 0.0),
                      std::vector<double>(2 * kInputs, 0.0)};
    for (int i = 0; i < kInputs; ++i) {
        // Input i feeds neurons 2i and 2i + 1 only. For i = 3 the weights at 63 and 73 become 1
        // and -1.
        halves.weights[static_cast<std::size_t>(2 * i) * kInputs + i] = 1.0;
        halves.weights[static_cast<std::size_t>(2 * i + 1) * kInputs + i] = -1.0;
    }
    network.layers.push_back(std::move(halves));
    // At most one neuron of a pair is above zero, so the 20 weights of 0.1 still give a mean over
    // ten: -4 adds 0.1 * (0 + 4) = 0.4.
    network.layers.push_back(DenseLayer{1, Activation::Linear, std::vector<double>(2 * kInputs, 0.1), {0.0}});
    network.output_names = {"mean_abs"};
    return network;
}

}  // namespace samples
