// SPDX-License-Identifier: MIT
#include "korvid2/def_writer.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <span>
#include <variant>

namespace korvid2 {
namespace {

// Turns a network into the text of the ".def" format and, if asked, writes that text to a file. A
// request is first checked against the network and the options, then a version is settled, and the
// helpers append to one shared string in a fixed order: header, comments, inputs, layers, outputs,
// "end". The helpers check nothing themselves, so they rely on that check having passed. Failure
// comes back as an empty string or false, with the reason in the caller's optional problem string.
void AppendNumber(std::string& out, double value) {
    char buffer[32];
    // Without a precision, to_chars gives the shortest text that reads back as the same double,
    // whatever the locale. That takes at most 24 characters, so 32 suffice. It adds no terminator,
    // hence the append up to result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendRow(std::string& out, std::span<const double> values) {
    out += "    ";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ' ';
        AppendNumber(out, values[i]);
    }
    out += '\n';
}

void AppendNames(std::string& out, const char* keyword, const std::vector<std::string>& names) {
    if (names.empty()) return;
    out += keyword;
    for (const std::string& name : names) out += ' ' + name;
    out += '\n';
}

// Writes one line per index, such as "  0 10" for a minimum of 0 and a maximum of 10. The length
// of first sets the count, so second must be at least as long.
void AppendPairs(std::string& out, const std::vector<double>& first, const std::vector<double>& second) {
    for (std::size_t i = 0; i < first.size(); ++i) {
        out += "  ";
        AppendNumber(out, first[i]);
        out += ' ';
        AppendNumber(out, second[i]);
        out += '\n';
    }
}

// A scaling that holds none of these three alternatives writes nothing, not even the keyword.
void AppendScaling(std::string& out, const char* keyword, const Scaling& scaling) {
    if (const auto* minmax = std::get_if<MinMaxScaling>(&scaling)) {
        out += keyword;
        out += " minmax ";
        AppendNumber(out, minmax->low);
        out += ' ';
        AppendNumber(out, minmax->high);
        out += '\n';
        AppendPairs(out, minmax->min, minmax->max);
    } else if (const auto* standard = std::get_if<StandardScaling>(&scaling)) {
        out += keyword;
        out += " standard\n";
        AppendPairs(out, standard->mean, standard->sd);
    } else if (const auto* fann = std::get_if<FannScaling>(&scaling)) {
        out += keyword;
        out += " fann\n";
        for (std::size_t i = 0; i < fann->mean.size(); ++i) {
            // This space and the one before the first value make the two-space indent.
            out += ' ';
            for (const double value : {fann->mean[i], fann->deviation[i], fann->new_min[i], fann->factor[i]}) {
                out += ' ';
                AppendNumber(out, value);
            }
            out += '\n';
        }
    }
}

// "inputs" for the network's inputs, else the layer's number; "none" for
// no sources (a layer without weights).
void AppendSources(std::string& out, const char* keyword, const std::vector<Source>& sources) {
    out += keyword;
    if (sources.empty()) out += " none";
    for (const Source source : sources) out += source == kNetworkInputs ? " inputs" : ' ' + std::to_string(source);
    out += '\n';
}

void AppendLayerHead(std::string& out, const Layer& layer) {
    out += "layer " + std::to_string(layer.size) + ' ' + std::string(ActivationName(layer.activation));
    const std::size_t parameters = ParameterCountOf(layer.activation);
    if (parameters >= 1) {
        out += ' ';
        AppendNumber(out, layer.parameters.a);
    }
    if (parameters >= 2) {
        out += ' ';
        AppendNumber(out, layer.parameters.b);
    }
    out += '\n';
    if (layer.reads == LayerInputs::AllEarlier) out += "  from all\n";
    if (layer.reads == LayerInputs::Listed) AppendSources(out, "  from", layer.sources);
    if (!layer.adds.empty()) AppendSources(out, "  add", layer.adds);
    if (layer.activation == Activation::Mixed) {
        // Three spaces here, as each name brings its own leading space, which gives the four-space
        // indent of the other rows.
        out += "  activations\n   ";
        for (const Activation activation : layer.neuron_activations) {
            out += ' ';
            out += ActivationName(activation);
        }
        out += '\n';
    }
    if (!layer.steepness.empty()) {
        out += "  steepness\n";
        AppendRow(out, layer.steepness);
    }
    if (!layer.connection_counts.empty()) {
        // Columns 1 to `inputs` for the inputs, 0 for the bias.
        out += "  connections\n";
        // The columns of all neurons lie end to end, so this pointer runs on from one neuron to
        // the next and is not reset. The counts must therefore add up to the number of stored
        // columns.
        const std::uint32_t* column = layer.connection_columns.data();
        for (const std::uint32_t count : layer.connection_counts) {
            out += "    " + std::to_string(count);
            for (std::uint32_t k = 0; k < count; ++k, ++column) {
                // Stored columns count from 0, and the value layer.inputs marks the bias. With 3
                // inputs, stored columns 0, 2 and 3 come out as "3 1 3 0", the leading 3 being the
                // count.
                out += ' ' + std::to_string(*column == layer.inputs ? 0 : *column + 1);
            }
            out += '\n';
        }
    }
    if (!layer.slopes.empty()) {
        out += "  slopes\n";
        AppendRow(out, layer.slopes);
    }
    if (!layer.scale.empty()) {
        out += "  scale\n";
        AppendRow(out, layer.scale);
        out += "  shift\n";
        AppendRow(out, layer.shift);
    }
}

void AppendLayer(std::string& out, const Layer& layer) {
    AppendLayerHead(out, layer);
    if (!layer.HasWeights()) return;
    out += "  weights\n";
    const std::span<const double> weights(layer.weights);
    // Weights are stored row by row, one row per neuron. With 3 inputs, neuron 1 takes the weights
    // from index 3 to 5.
    for (std::size_t row = 0; row < layer.size; ++row)
        AppendRow(out, weights.subspan(row * layer.inputs, layer.inputs));
    out += "  biases\n";
    AppendRow(out, layer.biases);
}

// Returns false so that a caller can report and leave in one statement; a null problem drops the
// text.
bool Fail(std::string* problem, std::string text) {
    if (problem != nullptr) *problem = std::move(text);
    return false;
}

bool CanWrite(const Network& network, const DefOptions& options, std::string* problem) {
    // Must come first, since the version checks and the writing helpers index the network's
    // vectors without testing their lengths.
    if (!IsConsistent(network, problem)) return false;
    for (const std::string& comment : options.comments) {
        // A comment is written as a single "#" line, so a line break would put the rest of it
        // outside the comment.
        if (comment.find_first_of("\r\n") != std::string::npos) return Fail(problem, "a comment holds a line break");
    }
    if (options.version < 0 || options.version > 4) return Fail(problem, "versions 1 to 4 can be written");
    // Version 0 leaves the choice to the writer. A higher version than needed is accepted, a lower
    // one is refused.
    if (options.version != 0 && options.version < DefVersionNeeded(network)) {
        return Fail(problem, "the network needs version " + std::to_string(DefVersionNeeded(network)) + " of the format");
    }
    return true;
}

}  // namespace

// Tests from the strongest demand down: after version 1 is ruled out, the first feature that needs
// 4 settles it, then those that need 3, and 2 is what remains.
int DefVersionNeeded(const Network& network) {
    if (FitsDefVersion1(network)) return 1;
    const bool graph = !network.outputs_from.empty() ||
                       std::any_of(network.layers.begin(), network.layers.end(), [](const Layer& layer) {
                           return layer.reads == LayerInputs::Listed || !layer.adds.empty();
                       });
    if (graph) return 4;
    const bool version_3 = std::any_of(network.layers.begin(), network.layers.end(), [](const Layer& layer) {
        const auto newer = [](Activation a) {
            // Depends on the declaration order of Activation: values after
            // FannLinearPieceRectLeaky count as newer. Mixed is exempt because the neurons' own
            // activations are tested instead.
            return a > Activation::FannLinearPieceRectLeaky && a != Activation::Mixed;
        };
        return newer(layer.activation) || std::any_of(layer.neuron_activations.begin(), layer.neuron_activations.end(), newer) ||
               !layer.scale.empty();
    });
    return version_3 ? 3 : 2;
}

bool FitsDefVersion1(const Network& network) {
    const auto fann = [](const Scaling& s) { return std::holds_alternative<FannScaling>(s); };
    if (fann(network.input_scaling) || fann(network.output_scaling)) return false;
    return network.outputs_from.empty() && std::all_of(network.layers.begin(), network.layers.end(),
                       [](const Layer& layer) {
                           // The comparison also depends on the enum's order: activations up to
                           // Softmax fit version 1.
                           return layer.IsPlain() && layer.activation <= Activation::Softmax && layer.scale.empty();
                       });
}

// Returns an empty string on failure only, as a successful text has at least its header;
// WriteDefFile relies on this.
std::string DefText(const Network& network, const DefOptions& options, std::string* problem) {
    if (!CanWrite(network, options, problem)) return {};
    const int version = options.version != 0 ? options.version : DefVersionNeeded(network);
    std::string out = "KORVID2-DEF " + std::to_string(version) + "\n";
    // About 20 bytes a number, so that large networks are not copied as
    // the text grows.
    out.reserve(64 + network.ParameterCount() * 20);
    for (const std::string& comment : options.comments) out += (comment.empty() ? "#" : "# " + comment) + '\n';
    out += "inputs " + std::to_string(network.inputs) + '\n';
    AppendNames(out, "input_names", network.input_names);
    AppendScaling(out, "input_scaling", network.input_scaling);
    for (const Layer& layer : network.layers) AppendLayer(out, layer);
    if (!network.outputs_from.empty()) AppendSources(out, "outputs", network.outputs_from);
    AppendNames(out, "output_names", network.output_names);
    AppendScaling(out, "output_scaling", network.output_scaling);
    out += "end\n";
    return out;
}

bool WriteDefFile(const Network& network, const std::filesystem::path& path, const DefOptions& options,
                  std::string* problem) {
    // The text is complete before the file is opened, so a network that cannot be written leaves
    // an existing file untouched.
    const std::string text = DefText(network, options, problem);
    if (text.empty()) return false;
    // Binary mode keeps each '\n' as one byte on Windows too.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so the test below also catches errors that appear only then, as
    // well as a failed open or write.
    file.close();
    if (!file) return Fail(problem, "cannot write " + path.string());
    return true;
}

}  // namespace korvid2
