#include "def_writer.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace samples {

std::string NumberText(double value) {
    if (!std::isfinite(value)) throw std::domain_error("a network value is not finite");
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc{}) throw std::runtime_error("number formatting failed");
    return std::string(buffer, end);
}

namespace {

void AppendRow(std::string& out, const char* indent, const double* values, std::size_t count) {
    out += indent;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ' ';
        out += NumberText(values[i]);
    }
    out += '\n';
}

void AppendNames(std::string& out, const char* keyword, const std::vector<std::string>& names) {
    if (names.empty()) return;
    out += keyword;
    for (const std::string& name : names) out += ' ' + name;
    out += '\n';
}

void AppendScaling(std::string& out, const char* keyword, const Scaling& scaling) {
    if (scaling.kind == Scaling::Kind::None) return;
    out += keyword;
    if (scaling.kind == Scaling::Kind::MinMax) {
        out += " minmax " + NumberText(scaling.lo) + ' ' + NumberText(scaling.hi) + '\n';
    } else {
        out += " standard\n";
    }
    for (const auto& [a, b] : scaling.params) out += "  " + NumberText(a) + ' ' + NumberText(b) + '\n';
}

void AppendLayer(std::string& out, const DenseLayer& layer, int previous) {
    out += "layer " + std::to_string(layer.size) + ' ' + ActivationName(layer.activation) + '\n';
    out += "  weights\n";
    const auto width = static_cast<std::size_t>(previous);
    for (std::size_t n = 0; n < static_cast<std::size_t>(layer.size); ++n) {
        AppendRow(out, "    ", layer.weights.data() + n * width, width);
    }
    out += "  biases\n";
    AppendRow(out, "    ", layer.biases.data(), layer.biases.size());
}

}  // namespace

std::string DefText(const SampleNetwork& network) {
    CheckConsistent(network);
    std::string out = "KORVID2-DEF 1\n";
    for (const std::string& line : network.comments) out += "# " + line + '\n';
    out += "inputs " + std::to_string(network.inputs) + '\n';
    AppendNames(out, "input_names", network.input_names);
    AppendScaling(out, "input_scaling", network.input_scaling);
    int previous = network.inputs;
    for (const DenseLayer& layer : network.layers) {
        AppendLayer(out, layer, previous);
        previous = layer.size;
    }
    AppendNames(out, "output_names", network.output_names);
    AppendScaling(out, "output_scaling", network.output_scaling);
    out += "end\n";
    return out;
}

}  // namespace samples
