// SPDX-License-Identifier: MIT
// The in-memory model of an opened network: a small directed graph of dense
// layers from the inputs to the outputs, optional names and optional
// scaling on either side. Every file format's reader yields this model;
// firing works only on it.
//
// A layer computes, for each neuron i,
//     sum_i   = biases[i] + sum over j of weights[i * inputs + j] * in[j]
//               then + add_1[i] + add_2[i] ... (its `adds`, left to right)
//     x_i     = sum_i, or with a steepness (FANN's neurons):
//               steepness[i] * sum_i, then limited to [-150 / steepness[i],
//               150 / steepness[i]] as FANN does
//     value_i = the neuron's activation function of x_i
// where `in` is the previous layer's values (the network's inputs for the
// first layer); for a layer that reads all earlier values the network's
// inputs followed by the values of every earlier layer, in order; for a
// layer that lists its sources, their values concatenated in the list's
// order. A layer that lists no sources has no weights and no biases: its
// sum is add_1[i] + add_2[i] ..., which is how a residual added after an
// activation, y = x + f(x), is written (f's layer, then one without
// weights adding x and f); a residual added before it, relu(x + W h + b),
// is one layer that adds x. The network's outputs are the last layer's
// values, or the values of a list of sources concatenated.
//
// A source is a number: 0 the network's inputs, k the values of layer k
// (counted from 1); a layer reads only sources before it, so the graph has
// no cycles by construction.
//
// Most layers have one activation for all neurons, no steepness, read the
// previous layer and add nothing: they take the plain dense path, and a
// network of only such layers with the default outputs (a chain) fires
// through two vectors. The rest costs only per-neuron work on top of it,
// and a graph keeps every layer's values for the firing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvid2/limits.h"

namespace korvid2 {

// Activation functions of x (the sum, or FANN's clamped steepness * sum).
// a and b are the layer's ActivationParameters.
enum class Activation {
    Linear,      // x (also FANN's LINEAR)
    Logistic,    // 1 / (1 + exp(-x))
    Tanh,        // tanh(x)
    Relu,        // x > 0 ? x : 0 (NaN passes)
    Softmax,     // exp(x_i - max) / sum_j exp(x_j - max), over the layer
    LeakyRelu,   // x < 0 ? a * x : x
    Elu,         // x < 0 ? a * expm1(x) : x
    Selu,        // x <= 0 ? b * (a * expm1(x)) : b * x
    Softplus,    // log(1 + exp(x)), as x + log1p(exp(-x)) for x > 0, else log1p(exp(x))
    Gelu,        // x * 0.5 * (1 + erf(x * M_SQRT1_2))
    Clip,        // min(max(x, a), b); hard tanh is clip -1 1. NaN passes
    LogSoftmax,  // x_i - max - log(sum_j exp(x_j - max)), over the layer
    // FANN's functions (fann_activationfunc_enum), computed exactly as
    // libfann's double build computes them. LINEAR is Linear above.
    FannThreshold,                 // 1: x < 0 ? 0 : 1
    FannThresholdSymmetric,        // 2: x < 0 ? -1 : 1
    FannSigmoid,                   // 3: 1 / (1 + exp(-2 x))
    FannSigmoidStepwise,           // 4: FANN's six-knot piecewise-linear sigmoid
    FannSigmoidSymmetric,          // 5: 2 / (1 + exp(-2 x)) - 1
    FannSigmoidSymmetricStepwise,  // 6: FANN's six-knot piecewise-linear tanh
    FannGaussian,                  // 7: exp(-x * x)
    FannGaussianSymmetric,         // 8: exp(-x * x) * 2 - 1
    FannGaussianStepwise,          // 9: 0 (libfann computes nothing else)
    FannElliot,                    // 10: (x / 2) / (1 + |x|) + 0.5
    FannElliotSymmetric,           // 11: x / (1 + |x|)
    FannLinearPiece,               // 12: x < 0 ? 0 : x > 1 ? 1 : x
    FannLinearPieceSymmetric,      // 13: x < -1 ? -1 : x > 1 ? 1 : x
    FannSinSymmetric,              // 14: sin(x)
    FannCosSymmetric,              // 15: cos(x)
    FannSin,                       // 16: sin(x) / 2 + 0.5
    FannCos,                       // 17: cos(x) / 2 + 0.5
    FannLinearPieceRect,           // 18 (FANN after 2.2): x < 0 ? 0 : x
    FannLinearPieceRectLeaky,      // 19 (FANN after 2.2): x < 0 ? x * 0.01 : x
    // More of PyTorch's (torch.nn) and ONNX's functions. Constants that an
    // ONNX file holds (as floats, often) are parameters, so that the file's
    // own numbers are computed.
    Silu,          // x * logistic(x) (also called swish)
    Mish,          // x * tanh(softplus(x))
    GeluTanh,      // x * logistic(2 b (x + a x^3)), = 0.5 x (1 + tanh(b (x + a x^3))); torch: a 0.044715, b sqrt(2 / pi)
    HardSigmoid,   // max(0, min(1, a x + b)); torch: a 1/6, b 0.5
    HardSwish,     // x * max(0, min(1, a x + b)); torch: a 1/6, b 0.5
    Prelu,         // x < 0 ? slope_i * x : x, one slope per neuron (Layer::slopes)
    Celu,          // x > 0 ? x : a * expm1(x / a), a > 0
    Softsign,      // x / (1 + |x|)
    SoftplusBeta,  // softplus(a x) / a, a > 0 (torch's Softplus(beta=a) as ONNX writes it)
    Tanhshrink,    // x - tanh(x)
    LayerNorm,     // (x_i - mean) / sqrt(variance + a) over the layer (the mean square deviation), a >= 0
    // Not a function: each neuron has its own, in Layer::neuron_activations.
    Mixed,
};

// The name an activation has in definition files ("linear", "leaky_relu",
// "fann_sigmoid_stepwise", "mixed", ...).
std::string_view ActivationName(Activation activation);
// The activation with that exact name, if any.
std::optional<Activation> ActivationFromName(std::string_view name);
// How many ActivationParameters the function takes: LeakyRelu 1 (a, the
// slope below 0), Elu 1 (a, alpha), Selu 2 (a, alpha; b, gamma), Clip 2
// (a, the low bound; b, the high bound, a <= b), GeluTanh, HardSigmoid and
// HardSwish 2, Celu, SoftplusBeta and LayerNorm 1 (see above); every other 0.
std::size_t ParameterCountOf(Activation activation);
// Softmax, LogSoftmax and LayerNorm work on the whole layer at once; they
// cannot be one neuron's function in a mixed layer, nor can Mixed itself
// or Prelu (whose slopes belong to the layer).
bool IsLayerWide(Activation activation);

struct ActivationParameters {
    double a = 0.0;
    double b = 0.0;
};

// Empty when the parameters are in the function's range (above); else
// what is wrong ("celu's alpha must be above 0").
std::string_view ParameterRangeProblem(Activation activation, const ActivationParameters& parameters);

// How a layer's weights are stored: row-major as every reader yields them
// (weights[i * inputs + j]), or, once the network is prepared for firing
// (PrepareForFiring, korvid2/fire.h), plain layers' weights in the dense
// kernel's row blocks (runtime/src/kernels/dense_layout.h). Use WeightOf
// for a weight in either order.
enum class WeightOrder { RowMajor, RowBlocks };

// Where a layer's inputs come from.
enum class LayerInputs {
    Previous,    // the previous layer's values (the network's inputs for the first layer)
    AllEarlier,  // the network's inputs, then every earlier layer's values (FANN's shortcut nets)
    Listed,      // the values of Layer::sources, concatenated; none: a layer without weights
};

// A vector of values a layer or the outputs may read: 0 the network's
// inputs (after the input scaling), k the values of layer k (from 1).
using Source = std::uint32_t;
inline constexpr Source kNetworkInputs = 0;

struct Layer {
    std::size_t size = 0;  // neurons
    // Values it receives: the network's inputs or the previous layer's size;
    // for AllEarlier the network's inputs plus every earlier layer's size;
    // for Listed the sizes of its sources (0 for a layer without weights).
    std::size_t inputs = 0;
    LayerInputs reads = LayerInputs::Previous;
    // For Listed: the sources read, in order, each before this layer (a
    // source may stand more than once); empty for a layer without weights.
    std::vector<Source> sources;
    // Sources of `size` values each, before this layer, added to the sums
    // in order; a layer without weights needs at least one. Not with a
    // steepness (FANN's neurons read the previous or all earlier layers).
    std::vector<Source> adds;
    Activation activation = Activation::Linear;
    ActivationParameters parameters;  // used by the functions that take them
    // Empty, unless activation is Mixed: then one function per neuron, none
    // of them Mixed, layer-wide or taking parameters.
    std::vector<Activation> neuron_activations;
    // Empty, or one per neuron, each >= 0 (see the top of this file).
    // A missing connection (FANN's sparse nets) is a weight of 0: exact,
    // since a 0 product adds nothing to a finite sum.
    std::vector<double> steepness;
    std::vector<double> weights;  // size rows of `inputs` weights, in weight_order
    WeightOrder weight_order = WeightOrder::RowMajor;
    std::vector<double> biases;   // size; none for a layer without weights
    // Empty, or for a layer with a steepness (FANN's sparse networks) the
    // connections each neuron adds up, in the order FANN adds them: neuron
    // after neuron, connection_counts[i] columns each, no column twice; a
    // column of `inputs` stands for the bias. Weights and biases not listed
    // are 0. Without a list, FANN's neurons add every column in order with
    // the bias last (or, reading all earlier values, after the inputs).
    std::vector<std::uint32_t> connection_counts;
    std::vector<std::uint32_t> connection_columns;
    // Empty, unless activation is Prelu: then one finite slope per neuron.
    std::vector<double> slopes;
    // Empty, or one finite value per neuron each: after the function,
    // value_i = value_i * scale[i] + shift[i] (LayerNorm's weight and bias).
    std::vector<double> scale;
    std::vector<double> shift;

    // The function of neuron i.
    Activation ActivationOf(std::size_t i) const {
        return activation == Activation::Mixed ? neuron_activations[i] : activation;
    }
    // The weight of column j in row i, in either order.
    double WeightOf(std::size_t i, std::size_t j) const;
    // Whether the layer has weights and biases (all but a Listed layer
    // without sources).
    bool HasWeights() const { return inputs != 0; }
    // Whether the layer takes the plain dense path: one activation, no
    // steepness, reading the previous layer, adding nothing.
    bool IsPlain() const {
        return activation != Activation::Mixed && steepness.empty() && IsChainLink();
    }
    // Whether it reads the previous layer only and adds nothing.
    bool IsChainLink() const { return reads == LayerInputs::Previous && adds.empty(); }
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

// FANN's stored scaling (fann_scale_input, fann_descale_output), kept in
// FANN's terms so that it rounds as libfann does: raw -> trained is
// ((x - mean) / deviation + 1) * factor + new_min, trained -> raw is
// ((y - new_min) / factor - 1) * deviation + mean. Deviation and factor
// are not 0.
struct FannScaling {
    std::vector<double> mean;  // one per input (or output)
    std::vector<double> deviation;
    std::vector<double> new_min;
    std::vector<double> factor;
};

// No scaling, min/max mapping, standardisation or FANN's mapping. On the
// input side the raw value is mapped before the first layer; on the output
// side the inverse mapping turns the last layer's values back into raw
// values.
using Scaling = std::variant<std::monostate, MinMaxScaling, StandardScaling, FannScaling>;

struct Network {
    std::size_t inputs = 0;
    std::vector<Layer> layers;              // at least one
    std::vector<std::string> input_names;   // empty, or one per input
    std::vector<std::string> output_names;  // empty, or one per output
    // The sources of the outputs, concatenated; empty: the last layer.
    std::vector<Source> outputs_from;
    Scaling input_scaling;
    Scaling output_scaling;
    // The format of the file it was read from, as the reader names it
    // ("FANN saved network (.net)"); empty for a network built in code.
    // Nothing but reports use it.
    std::string_view source_format;

    // Inline: every firing asks, and a chain's answer is the last layer's size.
    std::size_t Outputs() const {
        if (outputs_from.empty()) return layers.empty() ? 0 : layers.back().size;
        return OutputsOfSources();
    }
    // The number of values of a source (0 for one beyond the layers).
    std::size_t SizeOf(Source source) const;
    // The largest layer size (or input count): the scratch a firing needs.
    std::size_t WidestVector() const;
    // The inputs plus every layer's size: what a firing keeps when the
    // network is not a chain.
    std::size_t AllValues() const;
    // Whether every layer reads the previous one and adds nothing and the
    // outputs are the last layer's: the network fires through two vectors,
    // several rows at a time.
    bool IsChain() const {
        if (!outputs_from.empty()) return false;
        for (const Layer& layer : layers) {
            if (!layer.IsChainLink()) return false;
        }
        return true;
    }
    // The sizes of outputs_from added up.
    std::size_t OutputsOfSources() const;
    // Weights and biases in all layers.
    std::size_t ParameterCount() const;
};

// Whether every field agrees with the others as stated above (sizes,
// counts, activations, parameters, steepness, names, scaling, caps); when
// not, `problem` (if given) says what is wrong. Readers yield only
// consistent networks; a network built in code should be checked with this
// before it is fired or written.
bool IsConsistent(const Network& network, std::string* problem = nullptr);

}  // namespace korvid2
