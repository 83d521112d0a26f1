// SPDX-License-Identifier: MIT
#include "def_writer.h"

#include <stdexcept>

#include "korvid2/def_writer.h"

namespace samples {
namespace {

// Translates a SampleNetwork into korvid2's Network and has korvid2 print that as text. DefText
// calls the public ToModel, which checks the network, then converts it layer by layer with the two
// small overloads here. Those throw for an enum value that none of their cases names.
korvid2::Activation ToModel(Activation activation) {
    switch (activation) {
    case Activation::Linear: return korvid2::Activation::Linear;
    case Activation::Logistic: return korvid2::Activation::Logistic;
    case Activation::Tanh: return korvid2::Activation::Tanh;
    case Activation::Relu: return korvid2::Activation::Relu;
    case Activation::Softmax: return korvid2::Activation::Softmax;
    }
    throw std::logic_error("unknown activation");
}

korvid2::Scaling ToModel(const Scaling& scaling) {
    std::vector<double> first, second;
    // Splits the pairs into two parallel vectors: ten pairs {32, 212} become ten 32s and ten 212s.
    for (const auto& [a, b] : scaling.params) {
        first.push_back(a);
        second.push_back(b);
    }
    switch (scaling.kind) {
    case Scaling::Kind::None: return std::monostate{};
    case Scaling::Kind::MinMax: return korvid2::MinMaxScaling{scaling.lo, scaling.hi, first, second};
    case Scaling::Kind::Standard: return korvid2::StandardScaling{first, second};
    }
    throw std::logic_error("unknown scaling");
}

}  // namespace

korvid2::Network ToModel(const SampleNetwork& network) {
    // Comes before any conversion, so a network it refuses is never partly translated.
    CheckConsistent(network);
    korvid2::Network model;
    model.inputs = static_cast<std::size_t>(network.inputs);
    std::size_t previous = model.inputs;
    for (const DenseLayer& layer : network.layers) {
        korvid2::Layer out;
        out.size = static_cast<std::size_t>(layer.size);
        // A layer reads what the one before it puts out. Ten inputs and layers of 20 and 1 give
        // input counts of 10 and 20.
        out.inputs = previous;
        out.activation = ToModel(layer.activation);
        out.weights = layer.weights;
        out.biases = layer.biases;
        previous = out.size;
        model.layers.push_back(std::move(out));
    }
    model.input_names = network.input_names;
    model.output_names = network.output_names;
    model.input_scaling = ToModel(network.input_scaling);
    model.output_scaling = ToModel(network.output_scaling);
    return model;
}

std::string DefText(const SampleNetwork& network) {
    std::string problem;
    std::string text = korvid2::DefText(ToModel(network), {network.comments, 0}, &problem);
    // Empty text is the sign of failure, and `problem` then holds the reason.
    if (text.empty()) throw std::domain_error(network.file_name + ": " + problem);
    return text;
}

}  // namespace samples
