// SPDX-License-Identifier: MIT
#include "bench_network.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace bench {

// Builds a random dense network that depends only on its shape and seed, and computes its answer
// directly. MakeNetwork chains the layers so that each one's inputs equal the size before it, and
// ReferenceFire relies on that when it feeds each layer's result to the next.
std::size_t BenchNetwork::ParameterCount() const {
    std::size_t count = 0;
    for (const DenseLayer& layer : layers) count += layer.weights.size() + layer.biases.size();
    return count;
}

BenchNetwork MakeNetwork(std::span<const std::size_t> shape, std::uint64_t seed) {
    if (shape.size() < 2) throw std::invalid_argument("a network needs inputs and one layer");
    BenchNetwork network;
    network.inputs = shape[0];
    for (std::size_t size : shape) {
        if (!network.label.empty()) network.label += '-';
        network.label += std::to_string(size);
    }
    // One generator serves every layer, weights before biases, so changing the order of the draws
    // changes the network a seed gives.
    std::mt19937_64 random(seed);
    for (std::size_t i = 1; i < shape.size(); ++i) {
        DenseLayer layer;
        layer.size = shape[i];
        layer.inputs = shape[i - 1];
        // For 10-20-1, i takes the values 1 and 2, and only i = 2 is linear.
        layer.linear = i + 1 == shape.size();
        // With 100 inputs the limit is 0.1.
        const double limit = 1.0 / std::sqrt(static_cast<double>(layer.inputs));
        std::uniform_real_distribution<double> draw(-limit, limit);
        layer.weights.resize(layer.size * layer.inputs);
        for (double& w : layer.weights) w = draw(random);
        layer.biases.resize(layer.size);
        for (double& b : layer.biases) b = draw(random);
        network.layers.push_back(std::move(layer));
    }
    return network;
}

std::vector<double> ReferenceFire(const BenchNetwork& network, std::span<const double> inputs) {
    // Extra inputs are ignored; the span must hold at least network.inputs values.
    std::vector<double> values(inputs.begin(), inputs.begin() + static_cast<std::ptrdiff_t>(network.inputs));
    for (const DenseLayer& layer : network.layers) {
        std::vector<double> next(layer.size);
        for (std::size_t row = 0; row < layer.size; ++row) {
            double sum = layer.biases[row];
            const double* w = &layer.weights[row * layer.inputs];
            for (std::size_t col = 0; col < layer.inputs; ++col) sum += w[col] * values[col];
            next[row] = layer.linear ? sum : std::tanh(sum);
        }
        values = std::move(next);
    }
    return values;
}

std::vector<double> MakeInputs(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> draw(-1.0, 1.0);
    std::vector<double> inputs(count);
    for (double& x : inputs) x = draw(random);
    return inputs;
}

bool Chosen(const std::string& list, const std::string& label) {
    if (list.empty()) return true;
    // Commas around both sides force whole-label matches: 20-1 is not found in 10-20-1, since
    // ",20-1," does not occur in ",10-20-1,".
    std::string padded = ",", key = ",";
    padded += list;
    padded += ',';
    key += label;
    key += ',';
    return padded.find(key) != std::string::npos;
}

}  // namespace bench
