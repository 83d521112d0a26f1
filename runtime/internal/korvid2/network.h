// The in-memory model of an opened network: dense layers from the inputs to
// the outputs, optional names and optional scaling on either side. Every
// file format's parser yields this model; firing works only on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvid2 {

// Inputs and outputs a network may have (the caller's blocks hold 101 slots).
inline constexpr std::size_t kMaxInputs = 101;
inline constexpr std::size_t kMaxOutputs = 101;
// Size caps, checked before anything is allocated.
inline constexpr std::size_t kMaxLayers = 64;
inline constexpr std::size_t kMaxLayerSize = 16384;
inline constexpr std::size_t kMaxParameters = std::size_t{1} << 26;  // weights + biases

enum class Activation { Linear, Logistic, Tanh, Relu, Softmax };

// The name an activation has in definition files ("linear", "logistic", ...).
std::string_view ActivationName(Activation activation);
// The activation with that exact name, if any.
std::optional<Activation> ActivationFromName(std::string_view name);

// One fully connected layer: outputs = activation(weights * inputs + biases).
struct Layer {
    std::size_t size = 0;     // neurons
    std::size_t inputs = 0;   // values it receives: the network's inputs or the previous layer's size
    Activation activation = Activation::Linear;
    std::vector<double> weights;  // size rows of `inputs` weights, row-major
    std::vector<double> biases;   // size
};

// Linear map between raw values and the range the network was trained on:
// raw -> trained is low + (x - min) * (high - low) / (max - min).
struct MinMaxScaling {
    double low = 0.0;
    double high = 1.0;
    std::vector<double> min;  // one per input (or output)
    std::vector<double> max;
};

// Standardisation: raw -> trained is (x - mean) / sd.
struct StandardScaling {
    std::vector<double> mean;  // one per input (or output)
    std::vector<double> sd;
};

// No scaling, min/max mapping, or standardisation. On the input side the
// raw value is mapped before the first layer; on the output side the
// inverse mapping turns the last layer's values back into raw values.
using Scaling = std::variant<std::monostate, MinMaxScaling, StandardScaling>;

struct Network {
    std::size_t inputs = 0;
    std::vector<Layer> layers;                // at least one
    std::vector<std::string> input_names;     // empty, or one per input
    std::vector<std::string> output_names;    // empty, or one per output
    Scaling input_scaling;
    Scaling output_scaling;

    std::size_t Outputs() const { return layers.empty() ? 0 : layers.back().size; }
    // The largest layer size (or input count): the scratch a firing needs.
    std::size_t WidestVector() const;
    // Weights and biases in all layers.
    std::size_t ParameterCount() const;
};

}  // namespace korvid2
