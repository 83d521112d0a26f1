// SPDX-License-Identifier: MIT
#include "def_file.h"

#include <stdexcept>

#include "korvid2/def_writer.h"

namespace bench {

// Copies a benchmark network into the korvid2 model and leaves the formatting to korvid2's writer.
// DefText and WriteDefFile both go through ToModel and pass the same label line, and both turn the
// writer's failure into a std::runtime_error.
korvid2::Network ToModel(const BenchNetwork& network) {
    korvid2::Network model;
    model.inputs = network.inputs;
    for (const DenseLayer& layer : network.layers) {
        korvid2::Layer out;
        out.size = layer.size;
        out.inputs = layer.inputs;
        out.activation = layer.linear ? korvid2::Activation::Linear : korvid2::Activation::Tanh;
        out.weights = layer.weights;
        out.biases = layer.biases;
        model.layers.push_back(std::move(out));
    }
    return model;
}

std::string DefText(const BenchNetwork& network) {
    std::string problem;
    std::string text = korvid2::DefText(ToModel(network), {{"benchmark network " + network.label}, 0}, &problem);
    // An empty text counts as failure, and problem is passed on as the reason.
    if (text.empty()) throw std::runtime_error("cannot write the network: " + problem);
    return text;
}

void WriteDefFile(const BenchNetwork& network, const std::filesystem::path& path) {
    std::string problem;
    if (!korvid2::WriteDefFile(ToModel(network), path, {{"benchmark network " + network.label}, 0}, &problem)) {
        throw std::runtime_error(problem);
    }
}

}  // namespace bench
