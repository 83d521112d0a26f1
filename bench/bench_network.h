// SPDX-License-Identifier: MIT
// A dense feed-forward network with deterministic random weights, the
// common source from which both benchmark file formats are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bench {

// One dense layer: `size` rows of `inputs` weights (row-major), and biases.
struct DenseLayer {
    std::size_t size = 0;
    std::size_t inputs = 0;
    bool linear = false;  // tanh otherwise
    std::vector<double> weights;
    std::vector<double> biases;
};

struct BenchNetwork {
    std::string label;  // "10-20-1"
    std::size_t inputs = 0;
    std::vector<DenseLayer> layers;

    std::size_t Outputs() const { return layers.back().size; }
    std::size_t ParameterCount() const;
};

// Hidden layers use tanh, the last layer is linear. Weights are drawn
// uniformly from +-1/sqrt(fan-in) so that the hidden units do not
// saturate; the same seed always gives the same network.
BenchNetwork MakeNetwork(std::span<const std::size_t> shape, std::uint64_t seed);

// A plain forward pass, the yardstick for checking what each runtime returns.
std::vector<double> ReferenceFire(const BenchNetwork& network, std::span<const double> inputs);

// Deterministic inputs in [-1, 1] for a network of `count` inputs.
std::vector<double> MakeInputs(std::size_t count, std::uint64_t seed);

// Whether `label` is among the comma-separated labels of `list`; every
// label is when the list is empty.
bool Chosen(const std::string& list, const std::string& label);

}  // namespace bench
