#include "info.h"

#include <variant>

#include "values.h"

namespace cli {

namespace {

std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string ScalingSummary(const korvid2::Scaling& scaling, bool input_side) {
    if (const auto* minmax = std::get_if<korvid2::MinMaxScaling>(&scaling)) {
        return "minmax, " + std::string(input_side ? "[MIN, MAX] onto [" : "[") + FormatValue(minmax->low) + ", " +
               FormatValue(minmax->high) + (input_side ? "]" : "] back onto [MIN, MAX]");
    }
    if (std::holds_alternative<korvid2::StandardScaling>(scaling)) {
        return input_side ? "standard, (x - MEAN) / SD" : "standard, y * SD + MEAN";
    }
    return "none";
}

// What the scaling does to value i, such as "mean 48.7, sd 13.5".
std::string ScalingOf(const korvid2::Scaling& scaling, std::size_t i) {
    if (const auto* minmax = std::get_if<korvid2::MinMaxScaling>(&scaling)) {
        return "min " + FormatValue(minmax->min[i]) + ", max " + FormatValue(minmax->max[i]);
    }
    if (const auto* standard = std::get_if<korvid2::StandardScaling>(&scaling)) {
        return "mean " + FormatValue(standard->mean[i]) + ", sd " + FormatValue(standard->sd[i]);
    }
    return {};
}

void AppendValues(std::string& out, const char* title, std::size_t count, const std::vector<std::string>& names,
                  const korvid2::Scaling& scaling) {
    out += title;
    out += ":\n";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string index = std::to_string(i + 1);
        out += std::string(index.size() < 3 ? 5 - index.size() : 2, ' ') + index + " " +
               (names.empty() ? "(unnamed)" : names[i]);
        const std::string scaled = ScalingOf(scaling, i);
        if (!scaled.empty()) out += ": " + scaled;
        out += '\n';
    }
}

}  // namespace

std::string InfoText(const std::string& file, const korvid2::Network& network) {
    std::string out = "file: " + file + "\n";
    out += "inputs: " + std::to_string(network.inputs) + "\n";
    out += "outputs: " + std::to_string(network.Outputs()) + "\n";
    out += "layers: " + std::to_string(network.layers.size()) + " (" +
           Plural(network.ParameterCount(), "weight or bias", "weights and biases") + ")\n";
    for (std::size_t l = 0; l < network.layers.size(); ++l) {
        const korvid2::Layer& layer = network.layers[l];
        out += "  " + std::to_string(l + 1) + ": " + Plural(layer.size, "neuron", "neurons") + ", " +
               std::string(korvid2::ActivationName(layer.activation)) + "\n";
    }
    out += "input scaling: " + ScalingSummary(network.input_scaling, true) + "\n";
    out += "output scaling: " + ScalingSummary(network.output_scaling, false) + "\n";
    AppendValues(out, "input values", network.inputs, network.input_names, network.input_scaling);
    AppendValues(out, "output values", network.Outputs(), network.output_names, network.output_scaling);
    return out;
}

}  // namespace cli
