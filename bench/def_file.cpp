#include "def_file.h"

#include <charconv>
#include <fstream>
#include <span>
#include <stdexcept>
#include <system_error>

namespace bench {
namespace {

void AppendNumber(std::string& text, double value) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc{}) throw std::runtime_error("cannot format a number");
    text.append(buffer, end);
}

void AppendRow(std::string& text, std::span<const double> values) {
    for (double value : values) {
        text += ' ';
        AppendNumber(text, value);
    }
    text += '\n';
}

}  // namespace

std::string DefText(const BenchNetwork& network) {
    std::string text = "KORVID2-DEF 1\n# benchmark network " + network.label + "\n";
    text.reserve(network.ParameterCount() * 24);
    text += "inputs " + std::to_string(network.inputs) + "\n";
    for (const DenseLayer& layer : network.layers) {
        text += "layer " + std::to_string(layer.size) + (layer.linear ? " linear\n" : " tanh\n");
        text += "weights\n";
        const std::span<const double> weights(layer.weights);
        for (std::size_t row = 0; row < layer.size; ++row) {
            AppendRow(text, weights.subspan(row * layer.inputs, layer.inputs));
        }
        text += "biases\n";
        AppendRow(text, layer.biases);
    }
    text += "end\n";
    return text;
}

void WriteDefFile(const BenchNetwork& network, const std::filesystem::path& path) {
    const std::string text = DefText(network);
    std::ofstream file(path, std::ios::binary);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace bench
