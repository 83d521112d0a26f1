// SPDX-License-Identifier: MIT
#include "sample_network.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace samples {

// Computes a network's raw outputs from raw inputs and checks that its counts and scaling fit
// together. Evaluate sends the values through ScaleIn, then layer by layer through weights, bias
// and Activate, and last through ScaleOut. It indexes weights and scaling pairs without testing
// sizes, so a network should pass CheckConsistent first. Nothing is shared between calls.
// ActivationName falls back to "?" for a value outside the enum.
const char* ActivationName(Activation activation) {
    switch (activation) {
    case Activation::Linear: return "linear";
    case Activation::Logistic: return "logistic";
    case Activation::Tanh: return "tanh";
    case Activation::Relu: return "relu";
    case Activation::Softmax: return "softmax";
    }
    return "?";
}

namespace {

// With MinMax pair (20, 60) and range 0..1, a raw 30 becomes 0 + 10 * 1 / 40 = 0.25. Kind None
// returns before params is touched, because it may then be empty.
double ScaleIn(const Scaling& scaling, std::size_t i, double x) {
    if (scaling.kind == Scaling::Kind::None) return x;
    const auto [a, b] = scaling.params[i];
    switch (scaling.kind) {
    case Scaling::Kind::None: return x;
    case Scaling::Kind::MinMax: return scaling.lo + (x - a) * (scaling.hi - scaling.lo) / (b - a);
    case Scaling::Kind::Standard: return (x - a) / b;
    }
    return x;
}

// Exact inverse of ScaleIn: the same pair and range turn 0.25 back into 20 + 0.25 * 40 / 1 = 30. A
// change to one formula needs the matching change here.
double ScaleOut(const Scaling& scaling, std::size_t i, double y) {
    if (scaling.kind == Scaling::Kind::None) return y;
    const auto [a, b] = scaling.params[i];
    switch (scaling.kind) {
    case Scaling::Kind::None: return y;
    case Scaling::Kind::MinMax: return a + (y - scaling.lo) * (b - a) / (scaling.hi - scaling.lo);
    case Scaling::Kind::Standard: return y * b + a;
    }
    return y;
}

void Activate(Activation activation, std::vector<double>& v) {
    switch (activation) {
    case Activation::Linear: return;
    case Activation::Logistic:
        for (double& x : v) x = 1.0 / (1.0 + std::exp(-x));
        return;
    case Activation::Tanh:
        for (double& x : v) x = std::tanh(x);
        return;
    case Activation::Relu:
        for (double& x : v) x = std::max(0.0, x);
        return;
    case Activation::Softmax: {
        // Subtracting the largest value makes the biggest exponent 0, so exp cannot overflow, and
        // the ratios stay the same: {1000, 1001} gives about {0.269, 0.731} instead of inf / inf.
        // The vector must not be empty, since max_element is dereferenced.
        const double top = *std::max_element(v.begin(), v.end());
        double sum = 0.0;
        for (double& x : v) sum += (x = std::exp(x - top));
        for (double& x : v) x /= sum;
        return;
    }
    }
}

void Require(bool condition, const SampleNetwork& network, const char* what) {
    if (!condition) throw std::logic_error(network.file_name + ": " + what);
}

void CheckScaling(const Scaling& scaling, std::size_t count, const SampleNetwork& network) {
    if (scaling.kind == Scaling::Kind::None) return;
    Require(scaling.params.size() == count, network, "scaling count differs from value count");
    // ScaleOut divides by hi - lo and ScaleIn by max - min, so both must differ from zero.
    // Reversed ranges pass.
    if (scaling.kind == Scaling::Kind::MinMax) Require(scaling.lo != scaling.hi, network, "scaling lo == hi");
    for (const auto& [a, b] : scaling.params) {
        if (scaling.kind == Scaling::Kind::MinMax) Require(a != b, network, "scaling min == max");
        else Require(b > 0.0, network, "scaling sd not positive");
    }
}

}  // namespace

void CheckConsistent(const SampleNetwork& network) {
    Require(network.inputs >= 1 && network.inputs <= 101, network, "inputs out of range");
    Require(!network.layers.empty(), network, "no layers");
    // Holds the width feeding the current layer: the input count first, then each layer's size.
    // With 10 inputs and layers of 3 and 1, the weight counts must be 30 and 3.
    int previous = network.inputs;
    for (const DenseLayer& layer : network.layers) {
        Require(layer.size >= 1, network, "empty layer");
        Require(layer.weights.size() == static_cast<std::size_t>(layer.size) * previous, network, "weight count");
        Require(layer.biases.size() == static_cast<std::size_t>(layer.size), network, "bias count");
        previous = layer.size;
    }
    const auto outputs = static_cast<std::size_t>(network.Outputs());
    Require(outputs <= 101, network, "too many outputs");
    Require(network.input_names.empty() || network.input_names.size() == static_cast<std::size_t>(network.inputs),
            network, "input name count");
    Require(network.output_names.empty() || network.output_names.size() == outputs, network, "output name count");
    CheckScaling(network.input_scaling, static_cast<std::size_t>(network.inputs), network);
    CheckScaling(network.output_scaling, outputs, network);
}

std::vector<double> Evaluate(const SampleNetwork& network, std::span<const double> raw_inputs) {
    std::vector<double> values(raw_inputs.begin(), raw_inputs.end());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = ScaleIn(network.input_scaling, i, values[i]);
    for (const DenseLayer& layer : network.layers) {
        const std::size_t width = values.size();
        std::vector<double> next(static_cast<std::size_t>(layer.size));
        for (std::size_t n = 0; n < next.size(); ++n) {
            double sum = layer.biases[n];
            // Row n starts at n * width, so with three incoming values neuron 1 reads weights 3 to
            // 5.
            for (std::size_t k = 0; k < width; ++k) sum += layer.weights[n * width + k] * values[k];
            next[n] = sum;
        }
        Activate(layer.activation, next);
        values = std::move(next);
    }
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = ScaleOut(network.output_scaling, i, values[i]);
    return values;
}

}  // namespace samples
