/*
 * Converts activations to names and back by searching one shared table, and derives a network's
 * widest vector and parameter total from its layers.
 */
#include "korvid2/network.h"

#include <algorithm>
#include <array>

namespace korvid2 {
namespace {

struct ActivationEntry {
    Activation activation;
    std::string_view name;
};

constexpr std::array kActivations{
    ActivationEntry{Activation::Linear, "linear"},     ActivationEntry{Activation::Logistic, "logistic"},
    ActivationEntry{Activation::Tanh, "tanh"},         ActivationEntry{Activation::Relu, "relu"},
    ActivationEntry{Activation::Softmax, "softmax"},
};

}  // namespace

std::string_view ActivationName(Activation activation) {
    for (const ActivationEntry& entry : kActivations) {
        if (entry.activation == activation) return entry.name;
    }
    // The table holds no such name, so ActivationFromName does not accept this text back.
    return "unknown";
}

std::optional<Activation> ActivationFromName(std::string_view name) {
    for (const ActivationEntry& entry : kActivations) {
        // The comparison is exact, so "ReLU" yields nullopt.
        if (entry.name == name) return entry.activation;
    }
    return std::nullopt;
}

std::size_t Network::WidestVector() const {
    // Starts from the inputs, which may be wider than the layers: 10 inputs with layers of 4 and 2
    // give 10.
    std::size_t widest = inputs;
    for (const Layer& layer : layers) widest = std::max(widest, layer.size);
    return widest;
}

std::size_t Network::ParameterCount() const {
    std::size_t count = 0;
    for (const Layer& layer : layers) count += layer.weights.size() + layer.biases.size();
    return count;
}

}  // namespace korvid2
