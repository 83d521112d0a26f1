// SPDX-License-Identifier: MIT
#include "korvid2/network.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "kernels/dense_layout.h"

namespace korvid2 {
namespace {

// Decides whether a network description can be fired, and answers the size and name questions the
// firing code asks about it. IsConsistent walks the layers in order, carrying the widths seen so
// far, and hands each layer to the helpers for its sources, activation, numbers, connections and
// per-neuron values, then checks the outputs, names and scaling. The first problem ends the walk,
// with its text passed back through Fail. The order matters: later checks index vectors and call
// SizeOf on the strength of earlier ones. One table ties activations to their names and parameter
// counts.
struct ActivationEntry {
    Activation activation;
    std::string_view name;
    // Numbers given once for the whole layer. Prelu's slopes, one per neuron, are not counted, so
    // its entry says 0.
    std::size_t parameters;
};

// Lookups search this table by value or by name, so the order of entries carries no meaning. An
// activation without an entry is refused by IsConsistent as unknown, and ActivationFromName cannot
// find it.
constexpr std::array kActivations{
    ActivationEntry{Activation::Linear, "linear", 0},
    ActivationEntry{Activation::Logistic, "logistic", 0},
    ActivationEntry{Activation::Tanh, "tanh", 0},
    ActivationEntry{Activation::Relu, "relu", 0},
    ActivationEntry{Activation::Softmax, "softmax", 0},
    ActivationEntry{Activation::LeakyRelu, "leaky_relu", 1},
    ActivationEntry{Activation::Elu, "elu", 1},
    ActivationEntry{Activation::Selu, "selu", 2},
    ActivationEntry{Activation::Softplus, "softplus", 0},
    ActivationEntry{Activation::Gelu, "gelu", 0},
    ActivationEntry{Activation::Clip, "clip", 2},
    ActivationEntry{Activation::LogSoftmax, "log_softmax", 0},
    ActivationEntry{Activation::FannThreshold, "fann_threshold", 0},
    ActivationEntry{Activation::FannThresholdSymmetric, "fann_threshold_symmetric", 0},
    ActivationEntry{Activation::FannSigmoid, "fann_sigmoid", 0},
    ActivationEntry{Activation::FannSigmoidStepwise, "fann_sigmoid_stepwise", 0},
    ActivationEntry{Activation::FannSigmoidSymmetric, "fann_sigmoid_symmetric", 0},
    ActivationEntry{Activation::FannSigmoidSymmetricStepwise, "fann_sigmoid_symmetric_stepwise", 0},
    ActivationEntry{Activation::FannGaussian, "fann_gaussian", 0},
    ActivationEntry{Activation::FannGaussianSymmetric, "fann_gaussian_symmetric", 0},
    ActivationEntry{Activation::FannGaussianStepwise, "fann_gaussian_stepwise", 0},
    ActivationEntry{Activation::FannElliot, "fann_elliot", 0},
    ActivationEntry{Activation::FannElliotSymmetric, "fann_elliot_symmetric", 0},
    ActivationEntry{Activation::FannLinearPiece, "fann_linear_piece", 0},
    ActivationEntry{Activation::FannLinearPieceSymmetric, "fann_linear_piece_symmetric", 0},
    ActivationEntry{Activation::FannSinSymmetric, "fann_sin_symmetric", 0},
    ActivationEntry{Activation::FannCosSymmetric, "fann_cos_symmetric", 0},
    ActivationEntry{Activation::FannSin, "fann_sin", 0},
    ActivationEntry{Activation::FannCos, "fann_cos", 0},
    ActivationEntry{Activation::FannLinearPieceRect, "fann_linear_piece_rect", 0},
    ActivationEntry{Activation::FannLinearPieceRectLeaky, "fann_linear_piece_rect_leaky", 0},
    ActivationEntry{Activation::Silu, "silu", 0},
    ActivationEntry{Activation::Mish, "mish", 0},
    ActivationEntry{Activation::GeluTanh, "gelu_tanh", 2},
    ActivationEntry{Activation::HardSigmoid, "hard_sigmoid", 2},
    ActivationEntry{Activation::HardSwish, "hard_swish", 2},
    ActivationEntry{Activation::Prelu, "prelu", 0},
    ActivationEntry{Activation::Celu, "celu", 1},
    ActivationEntry{Activation::Softsign, "softsign", 0},
    ActivationEntry{Activation::SoftplusBeta, "softplus_beta", 1},
    ActivationEntry{Activation::Tanhshrink, "tanhshrink", 0},
    ActivationEntry{Activation::LayerNorm, "layer_norm", 1},
    ActivationEntry{Activation::Mixed, "mixed", 0},
};

// Null for a value outside the table, such as an integer cast to the enum; callers test for that.
// Otherwise the pointer is into a constant with static lifetime and can be kept.
const ActivationEntry* EntryOf(Activation activation) {
    for (const ActivationEntry& entry : kActivations) {
        if (entry.activation == activation) return &entry;
    }
    return nullptr;
}

// Returns false whatever happens, so that a check can report and leave in one statement. A caller
// that wants no text passes null.
bool Fail(std::string* problem, std::string text) {
    if (problem != nullptr) *problem = std::move(text);
    return false;
}

// Layers are indexed from 0 but named from 1, which matches the source numbers: index 0 is "layer
// 1" and is source 1.
std::string LayerName(std::size_t index) { return "layer " + std::to_string(index + 1); }

bool ActivationsConsistent(const Layer& layer, const std::string& name, std::string* problem) {
    if (EntryOf(layer.activation) == nullptr) return Fail(problem, name + ": unknown activation");
    if (layer.activation != Activation::Mixed) {
        // A list of neuron activations is refused here rather than ignored, so that a description
        // cannot hold functions that its layer does not declare.
        if (!layer.neuron_activations.empty()) {
            return Fail(problem, name + ": neuron activations given, but the layer's activation is not mixed");
        }
    } else {
        if (layer.neuron_activations.size() != layer.size) {
            return Fail(problem, name + ": a mixed layer needs one activation per neuron");
        }
        for (const Activation activation : layer.neuron_activations) {
            // A neuron's own function has nowhere to take extra numbers from: the layer holds one
            // pair of parameters, and slopes go with a prelu layer. Prelu is named separately
            // because its table entry has a parameter count of 0. The EntryOf test is needed since
            // ParameterCountOf gives 0 for an unknown value too.
            if (EntryOf(activation) == nullptr || activation == Activation::Mixed || IsLayerWide(activation) ||
                activation == Activation::Prelu ||
                ParameterCountOf(activation) != 0) {
                return Fail(problem, name + ": a neuron's own activation must be a function of its sum alone");
            }
        }
    }
    // Both numbers must be finite even where the function takes none. This comes before the range
    // checks, which would let an infinity through: celu's test of a > 0, for one, holds for it.
    if (!std::isfinite(layer.parameters.a) || !std::isfinite(layer.parameters.b)) {
        return Fail(problem, name + ": activation parameters must be finite");
    }
    // Equal bounds are accepted; low 0 and high 0 passes, low 1 and high 0 does not.
    if (layer.activation == Activation::Clip && !(layer.parameters.a <= layer.parameters.b)) {
        return Fail(problem, name + ": clip's low bound is above its high bound");
    }
    return ParameterRangeProblem(layer.activation, layer.parameters).empty() ||
           Fail(problem, name + ": " + std::string(ParameterRangeProblem(layer.activation, layer.parameters)));
}

// Slopes, scale and shift: absent or one finite value per neuron.
bool PerNeuronConsistent(const Layer& layer, const std::string& name, std::string* problem) {
    // An empty vector passes both halves: all_of is true on no values, and absence is allowed. For
    // a layer of 3 neurons, sizes 0 and 3 fit and size 2 does not.
    const auto fits = [&](const std::vector<double>& v) {
        return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); }) &&
               (v.empty() || v.size() == layer.size);
    };
    // The comparison demands that being a prelu layer and having slopes go together. Since a layer
    // has at least one neuron by now, a prelu layer without slopes fails here, as does any other
    // layer with them.
    if (!fits(layer.slopes) || (layer.activation == Activation::Prelu) != !layer.slopes.empty()) {
        return Fail(problem, name + ": a prelu layer needs one finite slope per neuron, and only it has slopes");
    }
    // Each vector is already empty or full size, so comparing the sizes refuses a scale without a
    // shift and the reverse.
    if (!fits(layer.scale) || !fits(layer.shift) || layer.scale.size() != layer.shift.size()) {
        return Fail(problem, name + ": scale and shift must both be absent or one finite value per neuron each");
    }
    return true;
}

bool NumbersConsistent(const Layer& layer, const std::string& name, std::string* problem) {
    std::size_t weights = 0;
    // A product that wrapped could match a vector far too short: 2^32 times 2^32 is 0 in 64 bits.
    // A layer without weights arrives with 0 inputs, so it needs 0 weights.
    if (__builtin_mul_overflow(layer.size, layer.inputs, &weights) || layer.weights.size() != weights) {
        return Fail(problem, name + ": needs size * inputs weights");
    }
    if (layer.biases.size() != (layer.HasWeights() ? layer.size : 0)) {
        return Fail(problem, name + ": needs one bias per neuron (none without weights)");
    }
    if (!layer.steepness.empty() && layer.steepness.size() != layer.size) {
        return Fail(problem, name + ": steepness must be absent or one per neuron");
    }
    // FireLayer looks at the row-block order first and hands that kernel no steepness, so the two
    // must not meet in one layer. ConnectionsConsistent can also count on plain row order for the
    // layers it examines.
    if (layer.weight_order == WeightOrder::RowBlocks && !layer.steepness.empty()) {
        return Fail(problem, name + ": only a layer without a steepness has its weights in row blocks");
    }
    const auto finite = [](double v) { return std::isfinite(v); };
    if (!std::all_of(layer.weights.begin(), layer.weights.end(), finite) ||
        !std::all_of(layer.biases.begin(), layer.biases.end(), finite)) {
        return Fail(problem, name + ": weights and biases must be finite");
    }
    // Zero is allowed. A NaN fails the test, as isfinite is false for it.
    if (!std::all_of(layer.steepness.begin(), layer.steepness.end(),
                     [](double s) { return std::isfinite(s) && s >= 0.0; })) {
        return Fail(problem, name + ": steepness must be finite and not negative");
    }
    return true;
}

// Each listed column once per neuron, within the row and the bias, and
// nothing left out that is not 0.
bool ConnectionsConsistent(const Layer& layer, const std::string& name, std::string* problem) {
    // Both vectors empty means that no list was given. If just one is empty, the checks below run
    // and refuse the layer.
    if (layer.connection_counts.empty() && layer.connection_columns.empty()) return true;
    if (layer.steepness.empty()) return Fail(problem, name + ": a connection list needs a steepness");
    if (layer.connection_counts.size() != layer.size) return Fail(problem, name + ": one connection count per neuron");
    // One flag per input and a last one for the bias: with 3 inputs, columns 0 to 2 are weights
    // and column 3 is the bias.
    std::vector<char> listed(layer.inputs + 1);
    std::size_t next = 0;
    for (std::size_t i = 0; i < layer.size; ++i) {
        std::fill(listed.begin(), listed.end(), 0);
        const std::size_t count = layer.connection_counts[i];
        // Compared with what is left, not added to next, so that a huge count cannot wrap. The
        // subtraction cannot go below 0, because next moves only over columns this test has found
        // to exist.
        if (count > layer.connection_columns.size() - next) return Fail(problem, name + ": too few connection columns");
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t column = layer.connection_columns[next++];
            // The range test must come first: it keeps the lookup in `listed` inside its inputs +
            // 1 flags.
            if (column > layer.inputs || listed[column]) {
                return Fail(problem, name + ": a connection column out of range or given twice");
            }
            listed[column] = 1;
        }
        // The weights are stored in full beside the list, so the two could disagree. Indexing them
        // is in bounds because NumbersConsistent has already matched their count to size * inputs.
        for (std::size_t j = 0; j < layer.inputs; ++j) {
            if (!listed[j] && layer.WeightOf(i, j) != 0.0) {
                return Fail(problem, name + ": a weight that is not 0 outside the connection list");
            }
        }
        if (!listed[layer.inputs] && layer.biases[i] != 0.0) {
            return Fail(problem, name + ": a bias that is not 0 outside the connection list");
        }
    }
    // Counts of 2 and 1 with 4 columns stop at next = 3, leaving a column that belongs to no
    // neuron.
    if (next != layer.connection_columns.size()) return Fail(problem, name + ": too many connection columns");
    return true;
}

// Scaling that holds none of the three kinds below passes untouched, as get_if gives null for
// each. `count` is the number of values on that side of the network.
bool ScalingConsistent(const Scaling& scaling, std::size_t count, const char* side, std::string* problem) {
    const std::string name = std::string(side) + " scaling";
    if (const auto* minmax = std::get_if<MinMaxScaling>(&scaling)) {
        if (minmax->min.size() != count || minmax->max.size() != count) {
            return Fail(problem, name + ": needs one min and max per value");
        }
        // The difference is tested, not the two ends. Reversed ends pass, while a range from
        // -1e308 to 1e308 fails because its width overflows to infinity. NaN ends fail through
        // isfinite.
        const auto span_ok = [](double a, double b) { return b - a != 0.0 && std::isfinite(b - a); };
        if (!span_ok(minmax->low, minmax->high)) return Fail(problem, name + ": empty or too wide range");
        for (std::size_t i = 0; i < count; ++i) {
            if (!span_ok(minmax->min[i], minmax->max[i])) return Fail(problem, name + ": min equal to max");
        }
    }
    if (const auto* standard = std::get_if<StandardScaling>(&scaling)) {
        if (standard->mean.size() != count || standard->sd.size() != count) {
            return Fail(problem, name + ": needs one mean and sd per value");
        }
        for (std::size_t i = 0; i < count; ++i) {
            // Written as !(sd > 0) so that a NaN is refused along with 0 and negative values;
            // infinity needs its own test.
            if (!std::isfinite(standard->mean[i]) || !(standard->sd[i] > 0.0) || !std::isfinite(standard->sd[i])) {
                return Fail(problem, name + ": a mean that is not finite or a deviation not above 0");
            }
        }
    }
    if (const auto* fann = std::get_if<FannScaling>(&scaling)) {
        if (fann->mean.size() != count || fann->deviation.size() != count || fann->new_min.size() != count ||
            fann->factor.size() != count) {
            return Fail(problem, name + ": needs one mean, deviation, new_min and factor per value");
        }
        for (std::size_t i = 0; i < count; ++i) {
            const bool finite = std::isfinite(fann->mean[i]) && std::isfinite(fann->deviation[i]) &&
                                std::isfinite(fann->new_min[i]) && std::isfinite(fann->factor[i]);
            // Unlike the standard kind's sd, a negative deviation is accepted here; just 0 is
            // refused, for it and for the factor.
            if (!finite || fann->deviation[i] == 0.0 || fann->factor[i] == 0.0) {
                return Fail(problem, name + ": numbers not finite, or a deviation or factor of 0");
            }
        }
    }
    return true;
}

// The sources a layer reads and adds, before it (layer `index`, from 0),
// and the number of values it reads.
bool SourcesConsistent(const Network& network, std::size_t index, const std::string& name, std::string* problem) {
    const Layer& layer = network.layers[index];
    if (layer.sources.size() > kMaxSources || layer.adds.size() > kMaxSources) {
        return Fail(problem, name + ": at most " + std::to_string(kMaxSources) + " sources read or added");
    }
    // Source 0 is the network's inputs and source s is layer s - 1, so the layer at `index` is
    // itself source index + 1. The layer at index 2 may use sources 0, 1 and 2, which rules out
    // reading itself or a later layer whose values do not exist yet.
    const auto earlier = [index](Source s) { return s <= index; };
    if (!std::all_of(layer.sources.begin(), layer.sources.end(), earlier) ||
        !std::all_of(layer.adds.begin(), layer.adds.end(), earlier)) {
        return Fail(problem, name + ": reads or adds a source that is not the inputs or an earlier layer");
    }
    if (layer.reads != LayerInputs::Listed && !layer.sources.empty()) {
        return Fail(problem, name + ": only a layer that lists its sources has sources");
    }
    // FireGraph adds layer.size values from the start of the source's run; a narrower source would
    // make it read on into the next run.
    for (const Source s : layer.adds) {
        if (network.SizeOf(s) != layer.size) {
            return Fail(problem, name + ": adds " + std::to_string(network.SizeOf(s)) + " values to its " +
                                     std::to_string(layer.size) + " neurons");
        }
    }
    if (!layer.steepness.empty() && (layer.reads == LayerInputs::Listed || !layer.adds.empty())) {
        return Fail(problem, name + ": a layer with a steepness reads the previous or all earlier layers and adds nothing");
    }
    // FireGraph starts such a layer by copying its first add, adds[0], so an empty list of adds
    // would leave nothing to copy.
    if (!layer.HasWeights()) {
        if (layer.reads != LayerInputs::Listed || !layer.sources.empty() || layer.adds.empty()) {
            return Fail(problem, name + ": a layer without weights reads no sources and adds at least one");
        }
        if (!layer.weights.empty() || !layer.biases.empty() || !layer.connection_counts.empty()) {
            return Fail(problem, name + ": a layer without weights has no weights, biases or connections");
        }
    }
    return true;
}

// What the layer reads: its count of inputs for its source.
std::size_t ExpectedInputs(const Network& network, const Layer& layer, std::size_t earlier, std::size_t previous) {
    if (layer.reads == LayerInputs::AllEarlier) return earlier;
    if (layer.reads == LayerInputs::Previous) return previous;
    std::size_t count = 0;
    for (const Source s : layer.sources) count += network.SizeOf(s);
    return count;
}

bool OutputsConsistent(const Network& network, std::string* problem) {
    if (network.outputs_from.size() > kMaxSources) {
        return Fail(problem, "the outputs: at most " + std::to_string(kMaxSources) + " sources");
    }
    // Goes before the use of Outputs(): SizeOf gives 0 for a source past the last layer, so a bad
    // one would merely shrink the count. With 3 layers the highest source is 3.
    for (const Source s : network.outputs_from) {
        if (s > network.layers.size()) return Fail(problem, "the outputs: a source beyond the last layer");
    }
    if (network.Outputs() > kMaxOutputs) {
        return Fail(problem, "at most " + std::to_string(kMaxOutputs) + " outputs are allowed");
    }
    // A graph keeps the inputs and every layer's values at once, so their sum is limited. A chain
    // needs two vectors of the widest size and is exempt.
    if (!network.IsChain() && network.AllValues() > kMaxKeptValues) {
        return Fail(problem, "at most " + std::to_string(kMaxKeptValues) +
                                 " inputs and neurons in all in a network that is not a chain of layers");
    }
    return true;
}

}  // namespace

std::string_view ActivationName(Activation activation) {
    const ActivationEntry* entry = EntryOf(activation);
    return entry != nullptr ? entry->name : "unknown";
}

std::optional<Activation> ActivationFromName(std::string_view name) {
    for (const ActivationEntry& entry : kActivations) {
        if (entry.name == name) return entry.activation;
    }
    return std::nullopt;
}

// Gives 0 for an unknown activation as well as for one without parameters; callers that must tell
// them apart check the table first.
std::size_t ParameterCountOf(Activation activation) {
    const ActivationEntry* entry = EntryOf(activation);
    return entry != nullptr ? entry->parameters : 0;
}

// For these, one neuron's result depends on the other sums of the layer, so they cannot serve as
// the function of a single neuron in a mixed layer.
bool IsLayerWide(Activation activation) {
    return activation == Activation::Softmax || activation == Activation::LogSoftmax ||
           activation == Activation::LayerNorm;
}

// The comparisons state the accepted range, so a NaN falls on the side of the message. The views
// are of string literals and outlive the call. Clip's bounds are compared in ActivationsConsistent
// instead.
std::string_view ParameterRangeProblem(Activation activation, const ActivationParameters& p) {
    switch (activation) {
        case Activation::Celu: return p.a > 0.0 ? "" : "celu's alpha must be above 0";
        case Activation::SoftplusBeta: return p.a > 0.0 ? "" : "softplus_beta's beta must be above 0";
        case Activation::LayerNorm: return p.a >= 0.0 ? "" : "layer_norm's epsilon must not be negative";
        default: return "";
    }
}

// Neuron i's weight for input j, whichever way the weights are stored. In plain order with 3
// inputs, i = 1 and j = 2 is element 5. Neither index is checked.
double Layer::WeightOf(std::size_t i, std::size_t j) const {
    if (weight_order == WeightOrder::RowBlocks) return weights[detail::RowBlockIndex(size, inputs, i, j)];
    return weights[i * inputs + j];
}

// A source listed twice counts twice, in step with Concatenated, which copies it twice.
std::size_t Network::OutputsOfSources() const {
    std::size_t count = 0;
    for (const Source source : outputs_from) count += SizeOf(source);
    return count;
}

// Layers are shifted by one because source 0 is the inputs. A source past the last layer gives 0
// instead of an out-of-range read, so callers must check the number first if they need to notice
// it.
std::size_t Network::SizeOf(Source source) const {
    if (source == kNetworkInputs) return inputs;
    return source <= layers.size() ? layers[source - 1].size : 0;
}

// The inputs count too, since scaled inputs go through the same buffers as layer values. With 10
// inputs and layers of 64 and 3 it is 64, and the batch code reserves that much per row.
std::size_t Network::WidestVector() const {
    std::size_t widest = inputs;
    for (const Layer& layer : layers) widest = std::max(widest, layer.size);
    return widest;
}

// The length of the one vector a graph fires in, equal to the end position PlaceSources writes
// last. With 10 inputs and layers of 64 and 3 it is 77.
std::size_t Network::AllValues() const {
    std::size_t all = inputs;
    for (const Layer& layer : layers) all += layer.size;
    return all;
}

// Slopes, scale, shift and steepness are left out, as in the running total IsConsistent holds
// against kMaxParameters.
std::size_t Network::ParameterCount() const {
    std::size_t count = 0;
    for (const Layer& layer : layers) count += layer.weights.size() + layer.biases.size();
    return count;
}

// `problem` may be null; it is written on failure and left as it was on success, so the result,
// not the text, tells the outcome.
bool IsConsistent(const Network& network, std::string* problem) {
    if (network.inputs == 0 || network.inputs > kMaxInputs) {
        return Fail(problem, "1 to " + std::to_string(kMaxInputs) + " inputs are needed");
    }
    if (network.layers.empty() || network.layers.size() > kMaxLayers) {
        return Fail(problem, "1 to " + std::to_string(kMaxLayers) + " layers are needed");
    }
    // With 4 inputs and a first layer of 3, the second layer must state 7 inputs if it reads all
    // earlier values and 3 if it reads the previous layer.
    std::size_t earlier = network.inputs;  // the inputs and every layer so far
    std::size_t previous = network.inputs;
    std::size_t parameters = 0;
    for (std::size_t l = 0; l < network.layers.size(); ++l) {
        const Layer& layer = network.layers[l];
        const std::string name = LayerName(l);
        if (layer.size == 0 || layer.size > kMaxLayerSize) {
            return Fail(problem, name + ": 1 to " + std::to_string(kMaxLayerSize) + " neurons");
        }
        // ExpectedInputs treats whatever is not one of the first two kinds as a list, so a value
        // outside the enum has to be stopped here.
        if (layer.reads != LayerInputs::Previous && layer.reads != LayerInputs::AllEarlier &&
            layer.reads != LayerInputs::Listed) {
            return Fail(problem, name + ": unknown source of inputs");
        }
        // Sources are checked before the widths are summed, because the sum relies on each source
        // being an earlier layer, whose size has already passed.
        if (!SourcesConsistent(network, l, name, problem)) return false;
        if (layer.inputs != ExpectedInputs(network, layer, earlier, previous)) {
            return Fail(problem, name + ": wrong number of inputs");
        }
        // NumbersConsistent has to run before ConnectionsConsistent, which indexes weights and
        // biases without checking their sizes again.
        if (!ActivationsConsistent(layer, name, problem) || !NumbersConsistent(layer, name, problem) ||
            !ConnectionsConsistent(layer, name, problem) || !PerNeuronConsistent(layer, name, problem)) {
            return false;
        }
        parameters += layer.weights.size() + layer.biases.size();
        if (parameters > kMaxParameters) return Fail(problem, "too many weights and biases");
        earlier += layer.size;
        previous = layer.size;
    }
    if (!OutputsConsistent(network, problem)) return false;
    if (!network.input_names.empty() && network.input_names.size() != network.inputs) {
        return Fail(problem, "input names: none or one per input");
    }
    // Outputs() can be relied on from here, as OutputsConsistent has checked the sources it may be
    // summed from.
    if (!network.output_names.empty() && network.output_names.size() != network.Outputs()) {
        return Fail(problem, "output names: none or one per output");
    }
    return ScalingConsistent(network.input_scaling, network.inputs, "input", problem) &&
           ScalingConsistent(network.output_scaling, network.Outputs(), "output", problem);
}

}  // namespace korvid2
