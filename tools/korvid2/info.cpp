// SPDX-License-Identifier: MIT
#include "info.h"

#include <algorithm>
#include <variant>

#include "values.h"

namespace cli {

namespace {

// The count picks the word and only exactly 1 takes the singular, so zero reads "0 neurons".
std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}


// What the scaling does to value i, such as "mean 48.7, sd 13.5".
std::string ScalingOf(const korvid2::Scaling& scaling, std::size_t i) {
    // The variant holds one alternative at a time, so at most one of these branches answers. The
    // index is not checked here: the caller keeps i below the number of values on this side.
    if (const auto* minmax = std::get_if<korvid2::MinMaxScaling>(&scaling)) {
        return "min " + FormatValue(minmax->min[i]) + ", max " + FormatValue(minmax->max[i]);
    }
    if (const auto* standard = std::get_if<korvid2::StandardScaling>(&scaling)) {
        return "mean " + FormatValue(standard->mean[i]) + ", sd " + FormatValue(standard->sd[i]);
    }
    if (const auto* fann = std::get_if<korvid2::FannScaling>(&scaling)) {
        return "mean " + FormatValue(fann->mean[i]) + ", deviation " + FormatValue(fann->deviation[i]) + ", new_min " +
               FormatValue(fann->new_min[i]) + ", factor " + FormatValue(fann->factor[i]);
    }
    // Without scaling the text is empty, and AppendValues then leaves out the ": " after the name.
    return {};
}

// "tanh", "leaky_relu 0.01", "clip -1 1".
std::string FunctionText(korvid2::Activation activation, const korvid2::ActivationParameters& parameters) {
    std::string text(korvid2::ActivationName(activation));
    // Only as many parameters as the function takes are shown, a before b: none for tanh, one for
    // leaky_relu, two for clip.
    const std::size_t count = korvid2::ParameterCountOf(activation);
    if (count >= 1) text.append(" ").append(FormatValue(parameters.a));
    if (count >= 2) text.append(" ").append(FormatValue(parameters.b));
    return text;
}

// A mixed layer's functions, neuron by neuron in runs: "1-2 tanh, 3 linear".
std::string NeuronFunctions(const korvid2::Layer& layer) {
    std::string text;
    std::size_t start = 0;
    while (start < layer.size) {
        // Each pass takes one run of equal functions, and end starts past start, so the loop
        // always moves on. For tanh, tanh, linear the first run is start 0, end 2, giving "1-2
        // tanh"; the second is start 2, end 3, giving "3 linear".
        std::size_t end = start + 1;
        while (end < layer.size && layer.neuron_activations[end] == layer.neuron_activations[start]) ++end;
        if (!text.empty()) text += ", ";
        text += std::to_string(start + 1);
        // The index end is zero-based and one past the run, which makes it the one-based number of
        // the run's last neuron.
        if (end - start > 1) text.append("-").append(std::to_string(end));
        text.append(" ").append(korvid2::ActivationName(layer.neuron_activations[start]));
        start = end;
    }
    return text;
}

// The list must not be empty, since both iterators are dereferenced; LayerParts calls this only
// when the layer has steepness values.
std::string SteepnessText(const std::vector<double>& steepness) {
    const auto [low, high] = std::minmax_element(steepness.begin(), steepness.end());
    // Lowest and highest are equal only when all values are, so one number then speaks for every
    // neuron.
    if (*low == *high) return "steepness " + FormatValue(*low);
    return "steepness " + FormatValue(*low) + " to " + FormatValue(*high);
}

// Connections a layer has: listed ones, or every weight and bias.
std::size_t Connections(const korvid2::Layer& layer) {
    // The counts, not the columns, tell whether connections are listed, so a layer that lists none
    // gives 0 rather than its full size.
    if (!layer.connection_counts.empty()) return layer.connection_columns.size();
    return layer.weights.size() + layer.biases.size();
}

}  // namespace

std::string SourcesText(const std::vector<korvid2::Source>& sources) {
    std::string text;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        // The separator goes before each source but the first, and the last one gets " and ":
        // three sources read "the inputs, layer 1 and layer 3", two have no comma. An empty list
        // gives empty text.
        if (k > 0) text += k + 1 == sources.size() ? " and " : ", ";
        // Layer numbers are printed as stored, so they must count from one to agree with the l + 1
        // that InfoText prints.
        text += sources[k] == korvid2::kNetworkInputs ? "the inputs" : "layer " + std::to_string(sources[k]);
    }
    return text;
}

// The input side shows the formula applied to x, the output side its inverse, which takes y back
// to the user's units. Names in capitals stand for the numbers ScalingOf prints for each value.
std::string ScalingSummary(const korvid2::Scaling& scaling, bool input_side) {
    if (std::holds_alternative<korvid2::FannScaling>(scaling)) {
        return input_side ? "fann, ((x - MEAN) / DEVIATION + 1) * FACTOR + NEW_MIN"
                          : "fann, ((y - NEW_MIN) / FACTOR - 1) * DEVIATION + MEAN";
    }
    if (const auto* minmax = std::get_if<korvid2::MinMaxScaling>(&scaling)) {
        // With a range of -1 to 1, the input side reads "minmax, [MIN, MAX] onto [-1, 1]" and the
        // output side "minmax, [-1, 1] back onto [MIN, MAX]".
        return "minmax, " + std::string(input_side ? "[MIN, MAX] onto [" : "[") + FormatValue(minmax->low) + ", " +
               FormatValue(minmax->high) + (input_side ? "]" : "] back onto [MIN, MAX]");
    }
    if (std::holds_alternative<korvid2::StandardScaling>(scaling)) {
        return input_side ? "standard, (x - MEAN) / SD" : "standard, y * SD + MEAN";
    }
    return "none";
}

// Size and function are present for every layer and come first; the other parts follow in a fixed
// order, each only when the layer has something to say there.
std::vector<std::string> LayerParts(const korvid2::Layer& layer) {
    std::vector<std::string> parts{Plural(layer.size, "neuron", "neurons")};
    parts.push_back(layer.activation == korvid2::Activation::Mixed ? "mixed: " + NeuronFunctions(layer)
                                                                   : FunctionText(layer.activation, layer.parameters));
    if (layer.reads == korvid2::LayerInputs::AllEarlier) parts.emplace_back("reads the inputs and every earlier layer");
    if (layer.reads == korvid2::LayerInputs::Listed) {
        // An empty list means that the layer reads nothing through weights; it can still take
        // values through adds, reported next.
        parts.push_back(layer.sources.empty() ? "no weights"
                        : layer.sources.size() == 1 ? "reads " + SourcesText(layer.sources)
                                                    : "reads " + SourcesText(layer.sources) + " side by side");
    }
    if (!layer.adds.empty()) parts.push_back("adds " + SourcesText(layer.adds));
    if (!layer.steepness.empty()) parts.push_back(SteepnessText(layer.steepness));
    if (!layer.connection_counts.empty()) {
        // Connections counts the listed ones here, as this branch has just checked that there are
        // counts. The total is what the layer stores, weights and biases together.
        parts.push_back(std::to_string(Connections(layer)) + " of " +
                        std::to_string(layer.weights.size() + layer.biases.size()) + " connections");
    }
    return parts;
}

namespace {

std::string LayerText(const korvid2::Layer& layer) {
    std::string text;
    // Empty text marks the first part, which works because that part, the neuron count, is never
    // empty.
    for (const std::string& part : LayerParts(layer)) text.append(text.empty() ? "" : ", ").append(part);
    return text;
}

// The names are either absent for the whole side or must cover all count values, as names[i] is
// read unchecked.
void AppendValues(std::string& out, const char* title, std::size_t count, const std::vector<std::string>& names,
                  const korvid2::Scaling& scaling) {
    out += title;
    out += ":\n";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string index = std::to_string(i + 1);
        // Pads the number to end in column 5: four spaces for "7", three for "42", two for "123".
        // Longer numbers keep two spaces and push the name right, which also keeps the unsigned
        // subtraction from wrapping.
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
    if (!network.source_format.empty()) out += "format: " + std::string(network.source_format) + "\n";
    out += "inputs: " + std::to_string(network.inputs) + "\n";
    out += "outputs: " + std::to_string(network.Outputs());
    // Without an explicit list of sources for the outputs, only their number is shown.
    if (!network.outputs_from.empty()) out += " (from " + SourcesText(network.outputs_from) + ")";
    out += "\n";
    out += "layers: " + std::to_string(network.layers.size()) + " (" +
           Plural(network.ParameterCount(), "weight or bias", "weights and biases") + ")\n";
    for (std::size_t l = 0; l < network.layers.size(); ++l) {
        const korvid2::Layer& layer = network.layers[l];
        out += "  " + std::to_string(l + 1) + ": " + LayerText(layer) + "\n";
    }
    // The flag gives the direction: true for values going in, false for values coming out.
    out += "input scaling: " + ScalingSummary(network.input_scaling, true) + "\n";
    out += "output scaling: " + ScalingSummary(network.output_scaling, false) + "\n";
    AppendValues(out, "input values", network.inputs, network.input_names, network.input_scaling);
    AppendValues(out, "output values", network.Outputs(), network.output_names, network.output_scaling);
    return out;
}

}  // namespace cli
