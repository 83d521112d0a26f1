// SPDX-License-Identifier: MIT
#include "random_network.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

namespace korvid2::test {
namespace {

// Builds random networks for round trips and compares two networks, or two read results, field by
// field. RandomNetwork adds one layer at a time: first its size and activation, then what it reads
// and adds, and only then the input count, weights and biases that depend on that choice. All
// draws come from the caller's generator, so adding or reordering a draw changes the network a
// seed gives. The comparisons stop at the first difference and name it in an optional string.
constexpr Activation kLast = Activation::LayerNorm;

// Draws until a function fits. A neuron of a mixed layer is refused functions that work on the
// whole layer, take parameters or need slopes: the layer has a single pair of parameters, and
// RandomNetwork makes slopes only when the layer itself is Prelu.
Activation AnyFunction(std::mt19937_64& rng, bool of_one_neuron) {
    std::uniform_int_distribution<int> pick(0, static_cast<int>(kLast));
    for (;;) {
        const auto activation = static_cast<Activation>(pick(rng));
        if (!of_one_neuron ||
            (!IsLayerWide(activation) && ParameterCountOf(activation) == 0 && activation != Activation::Prelu)) {
            return activation;
        }
    }
}

Scaling RandomScaling(std::mt19937_64& rng, std::size_t count) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
        case 1: {
            // low falls in [-1, 0) and high in [1, 2); below, each min is at most 0 and each max
            // at least 1, so no range has zero width.
            MinMaxScaling s{-1.0 + u(rng), 1.0 + u(rng), {}, {}};
            for (std::size_t i = 0; i < count; ++i) {
                s.min.push_back(-5.0 * u(rng));
                s.max.push_back(1.0 + 5.0 * u(rng));
            }
            return s;
        }
        case 2: {
            StandardScaling s;
            for (std::size_t i = 0; i < count; ++i) {
                s.mean.push_back(10.0 * u(rng) - 5.0);
                // At least 0.1, so a standard deviation is never 0.
                s.sd.push_back(0.1 + u(rng));
            }
            return s;
        }
        default: return std::monostate{};
    }
}

std::vector<std::string> MaybeNames(std::mt19937_64& rng, const char* stem, std::size_t count) {
    // Half the time there are no names at all; otherwise one for each value, counted from 1: stem
    // "in" and count 3 give in1, in2, in3.
    if (rng() % 2 == 0) return {};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back(stem + std::to_string(i + 1));
    return names;
}

// Each neuron reads a random subset of its columns (the bias among them),
// in random order, as FANN's sparse networks do; the rest weigh 0.
void AddConnectionList(Layer& layer, std::mt19937_64& rng) {
    for (std::size_t i = 0; i < layer.size; ++i) {
        std::vector<std::uint32_t> columns;
        // Column layer.inputs, one past the last weight, stands for the bias, hence the <=. A
        // column stays with a chance of 2 in 3, so a neuron may also end up with none.
        for (std::uint32_t c = 0; c <= layer.inputs; ++c) {
            if (rng() % 3 != 0) {
                columns.push_back(c);
            } else if (c < layer.inputs) {
                // A dropped connection must weigh 0 in the dense matrix too, or the list and the
                // weights would describe different networks.
                layer.weights[i * layer.inputs + c] = 0.0;
            } else {
                layer.biases[i] = 0.0;
            }
        }
        // SameNetwork compares the columns entry by entry, so this order has to survive a round
        // trip as well.
        std::shuffle(columns.begin(), columns.end(), rng);
        // The neurons' columns lie end to end and the counts cut them apart: counts 2 and 3 give
        // entries 0 and 1 to the first neuron, 2 to 4 to the second.
        layer.connection_counts.push_back(static_cast<std::uint32_t>(columns.size()));
        layer.connection_columns.insert(layer.connection_columns.end(), columns.begin(), columns.end());
    }
}

// Stricter than ==, which takes 0.0 and -0.0 as equal, and it finds a NaN equal to itself when the
// bits agree.
bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool SameNumbers(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!SameBits(a[i], b[i])) return false;
    }
    return true;
}

bool SameScaling(const Scaling& a, const Scaling& b) {
    // Both must hold the same kind of scaling; after this check std::get on b cannot throw.
    if (a.index() != b.index()) return false;
    if (const auto* x = std::get_if<MinMaxScaling>(&a)) {
        const auto& y = std::get<MinMaxScaling>(b);
        return SameBits(x->low, y.low) && SameBits(x->high, y.high) && SameNumbers(x->min, y.min) &&
               SameNumbers(x->max, y.max);
    }
    if (const auto* x = std::get_if<StandardScaling>(&a)) {
        const auto& y = std::get<StandardScaling>(b);
        return SameNumbers(x->mean, y.mean) && SameNumbers(x->sd, y.sd);
    }
    return true;
}

// Returns false whatever it is given, so a comparison can record the reason and fail in one return
// statement.
bool Differ(std::string* difference, std::string what) {
    if (difference != nullptr) *difference = std::move(what);
    return false;
}

// Where a graph's layer reads from: the previous layer, all earlier
// values, a few earlier sources (some more than once), or nothing (a layer
// without weights, adding); and what it adds, of its own size.
void ChooseSources(Network& net, Layer& layer, std::mt19937_64& rng) {
    const std::size_t earlier_layers = net.layers.size();
    // A source is the network's inputs or an earlier layer, so n earlier layers give n + 1
    // choices, and the first layer can only draw source 0.
    const auto any_source = [&] { return static_cast<Source>(rng() % (earlier_layers + 1)); };
    const int kind = static_cast<int>(rng() % 4);
    // Layers with steepness never list sources, since they may get a connection list later; kinds
    // 2 and 3 then fall through to reading the previous layer.
    if (kind == 2 && layer.steepness.empty()) {
        layer.reads = LayerInputs::Listed;
        // Runs 1 to 3 times; the same source may be drawn more than once.
        for (std::size_t k = 1 + rng() % 3; k-- > 0;) layer.sources.push_back(any_source());
    } else if (kind == 3 && layer.steepness.empty()) {
        layer.reads = LayerInputs::Listed;  // without weights
    } else {
        layer.reads = kind == 1 ? LayerInputs::AllEarlier : LayerInputs::Previous;
    }
    if (!layer.steepness.empty()) return;
    for (Source s = 0; s <= earlier_layers; ++s) {
        // Adding goes value by value, so only sources of exactly the layer's size qualify.
        if (net.SizeOf(s) == layer.size && rng() % 2 == 0) layer.adds.push_back(s);
    }
    // Without sources and without anything to add, the layer would have no input whatever.
    if (layer.reads == LayerInputs::Listed && layer.sources.empty() && layer.adds.empty()) {
        layer.reads = LayerInputs::Previous;  // nothing of its size to add
    }
}

std::size_t InputsOf(const Network& net, const Layer& layer, std::size_t earlier, std::size_t previous) {
    if (layer.reads == LayerInputs::AllEarlier) return earlier;
    if (layer.reads == LayerInputs::Previous) return previous;
    std::size_t count = 0;
    // A source listed twice counts twice: sources of sizes 3, 3 and 2 give 8 inputs. An empty list
    // gives 0, a layer without weights.
    for (const Source s : layer.sources) count += net.SizeOf(s);
    return count;
}

}  // namespace

Network RandomNetwork(std::mt19937_64& rng, std::size_t layer_count, bool graph) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<std::size_t> size(1, 6);
    Network net;
    net.inputs = size(rng);
    // earlier sums the inputs and the sizes of the layers so far, previous holds only the last
    // size. With 3 inputs and layers of 4 and 2, earlier goes 3, 7, 9 and previous 3, 4, 2.
    std::size_t earlier = net.inputs;
    std::size_t previous = net.inputs;
    for (std::size_t l = 0; l < layer_count; ++l) {
        Layer layer;
        // A graph's layers often share a size, so that they can be added.
        layer.size = graph && rng() % 2 == 0 ? net.SizeOf(static_cast<Source>(rng() % (l + 1))) : size(rng);
        // Every function in turn, so that a few networks cover them all.
        layer.activation = rng() % 4 == 0 ? Activation::Mixed : AnyFunction(rng, false);
        if (layer.activation == Activation::Mixed) {
            for (std::size_t i = 0; i < layer.size; ++i) layer.neuron_activations.push_back(AnyFunction(rng, true));
        }
        layer.parameters = {-1.0 + 0.5 * u(rng), 1.0 + u(rng)};  // a below b, as clip needs
        // a was drawn from [-1.5, -0.5); when the function's range check refuses the pair, adding
        // 2 moves a into [0.5, 1.5).
        if (!ParameterRangeProblem(layer.activation, layer.parameters).empty()) layer.parameters.a += 2.0;
        if (layer.activation == Activation::Prelu) {
            for (std::size_t i = 0; i < layer.size; ++i) layer.slopes.push_back(u(rng));
        }
        if (rng() % 4 == 0) {
            for (std::size_t i = 0; i < layer.size; ++i) {
                layer.scale.push_back(2.0 * u(rng));
                layer.shift.push_back(u(rng));
            }
        }
        if (rng() % 2 == 0) {
            for (std::size_t i = 0; i < layer.size; ++i) layer.steepness.push_back(rng() % 5 == 0 ? 0.0 : 1.0 + u(rng));
        }
        if (graph) {
            ChooseSources(net, layer, rng);
        } else {
            layer.reads = rng() % 3 == 0 ? LayerInputs::AllEarlier : LayerInputs::Previous;
        }
        // Has to follow the choice of reads and sources, and precede the weights, which are one
        // row of layer.inputs numbers for each neuron.
        layer.inputs = InputsOf(net, layer, earlier, previous);
        layer.weights.resize(layer.size * layer.inputs);
        for (double& w : layer.weights) w = 2.0 * u(rng);
        layer.biases.resize(layer.HasWeights() ? layer.size : 0);
        for (double& b : layer.biases) b = u(rng);
        // Comes after the weights and biases are filled, because it sets the dropped ones to 0 in
        // place.
        if (!layer.steepness.empty() && rng() % 2 == 0) AddConnectionList(layer, rng);
        earlier += layer.size;
        previous = layer.size;
        // The layer joins the network last, so the sources drawn for it above could only point to
        // earlier layers, never to itself.
        net.layers.push_back(std::move(layer));
    }
    if (graph && rng() % 2 == 0) {
        // One to three sources, repeats allowed; the last layer and the network's inputs are among
        // the choices.
        for (std::size_t k = 1 + rng() % 3; k-- > 0;) {
            net.outputs_from.push_back(static_cast<Source>(rng() % (net.layers.size() + 1)));
        }
    }
    net.input_names = MaybeNames(rng, "in", net.inputs);
    net.output_names = MaybeNames(rng, "out", net.Outputs());
    net.input_scaling = RandomScaling(rng, net.inputs);
    net.output_scaling = RandomScaling(rng, net.Outputs());
    return net;
}

bool SameNetwork(const Network& a, const Network& b, std::string* difference) {
    if (a.inputs != b.inputs) return Differ(difference, "inputs");
    // Has to come before the loop, which indexes b.layers by a's count.
    if (a.layers.size() != b.layers.size()) return Differ(difference, "layer count");
    for (std::size_t l = 0; l < a.layers.size(); ++l) {
        const Layer& x = a.layers[l];
        const Layer& y = b.layers[l];
        const std::string name = "layer " + std::to_string(l + 1) + ": ";
        if (x.size != y.size || x.inputs != y.inputs || x.reads != y.reads) return Differ(difference, name + "shape");
        if (x.sources != y.sources || x.adds != y.adds) return Differ(difference, name + "sources");
        if (x.activation != y.activation || x.neuron_activations != y.neuron_activations) {
            return Differ(difference, name + "activations");
        }
        // Only the parameters the function takes are compared. RandomNetwork fills both for every
        // layer, so unused ones may differ without the networks differing in meaning.
        const std::size_t parameters = ParameterCountOf(x.activation);
        if ((parameters >= 1 && !SameBits(x.parameters.a, y.parameters.a)) ||
            (parameters >= 2 && !SameBits(x.parameters.b, y.parameters.b))) {
            return Differ(difference, name + "parameters");
        }
        if (!SameNumbers(x.steepness, y.steepness)) return Differ(difference, name + "steepness");
        if (x.connection_counts != y.connection_counts || x.connection_columns != y.connection_columns) {
            return Differ(difference, name + "connections");
        }
        if (!SameNumbers(x.slopes, y.slopes)) return Differ(difference, name + "slopes");
        if (!SameNumbers(x.scale, y.scale) || !SameNumbers(x.shift, y.shift)) {
            return Differ(difference, name + "scale and shift");
        }
        if (!SameNumbers(x.weights, y.weights)) return Differ(difference, name + "weights");
        if (!SameNumbers(x.biases, y.biases)) return Differ(difference, name + "biases");
    }
    if (a.outputs_from != b.outputs_from) return Differ(difference, "outputs");
    if (a.input_names != b.input_names || a.output_names != b.output_names) return Differ(difference, "names");
    if (!SameScaling(a.input_scaling, b.input_scaling)) return Differ(difference, "input scaling");
    if (!SameScaling(a.output_scaling, b.output_scaling)) return Differ(difference, "output scaling");
    return true;
}

bool SameRead(const ReadResult& a, const ReadResult& b, std::string* difference) {
    std::string ignored;
    // Gives the code below one string to write to, also when the caller passed null.
    std::string& why = difference != nullptr ? *difference : ignored;
    if (a.Ok() != b.Ok()) {
        // Exactly one of the two failed here, and only that one has an error to show.
        const ReadResult& refused = a.Ok() ? b : a;
        why = "one read gives a network, the other " + std::to_string(refused.Error().code) + " " +
              std::to_string(refused.Error().line) + ":" + std::to_string(refused.Error().column) + " " +
              refused.Error().message;
        return false;
    }
    if (a.Ok()) return SameNetwork(a.Value(), b.Value(), difference);
    const ReadError& x = a.Error();
    const ReadError& y = b.Error();
    if (x.code == y.code && x.line == y.line && x.column == y.column && x.message == y.message) return true;
    why = std::to_string(x.code) + " " + std::to_string(x.line) + ":" + std::to_string(x.column) + " " + x.message +
          " against " + std::to_string(y.code) + " " + std::to_string(y.line) + ":" + std::to_string(y.column) + " " +
          y.message;
    return false;
}

}  // namespace korvid2::test
