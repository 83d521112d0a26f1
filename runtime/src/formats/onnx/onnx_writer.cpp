// SPDX-License-Identifier: MIT
#include "korvid2/onnx_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <variant>

#include "korvid2.h"
#include "korvid2/quote.h"
#include "onnx/onnx.pb.h"
#include "formats/onnx/onnx_names.h"
#include "formats/onnx/onnx_fann_nodes.h"
#include "formats/onnx/onnx_graph.h"

namespace korvid2 {
namespace {

// Opset 13, or 14 where a HardSwish needs its own operator (its slope
// 1/6 is no float); the IR versions that came with them.
constexpr std::int64_t kOpset = 13;
constexpr std::int64_t kIrVersion = 7;
constexpr std::int64_t kHardSwishOpset = 14;
constexpr std::int64_t kHardSwishIrVersion = 8;

// The comparison is exact on doubles: a slope of float(1/6) widened to double is not 1.0 / 6.0 and
// returns false. A mixed layer returns false too, since its own activation is Mixed, so HardSwish
// neurons in it are built from HardSigmoid and Mul and do not raise the opset.
bool IsOwnHardSwish(const Layer& layer) {
    return layer.activation == Activation::HardSwish && layer.parameters.a == 1.0 / 6.0 && layer.parameters.b == 0.5;
}

std::optional<WriteError> Inexpressible(const std::string& what) {
    return WriteError{KORVID2_E_ONNX_INEXPRESSIBLE, "cannot be written as ONNX: " + what};
}

// A round trip through float: 0.25 comes back unchanged and passes, 0.1 comes back as about
// 0.10000000149 and fails. NaN fails as well, since it never equals itself.
bool IsFloatExact(double value) { return static_cast<double>(static_cast<float>(value)) == value; }
// A finite value that float cannot hold (it would round to an infinity).
bool IsBeyondFloat(double value) { return std::isfinite(value) && std::isinf(static_cast<float>(value)); }

// Without a format, to_chars writes the shortest digits that read back as the same double, at most
// 24 characters, so 32 suffice and its error code is not consulted. It adds no terminating zero,
// hence the length taken from end.ptr. 1e39 gives "1e+39".
std::string ShortestText(double value) {
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

using detail::AddFannFunction;
using detail::AddSteepness;
using detail::IsFannFunction;

// Turns a network into an ONNX model by threading value names through its helpers: a helper takes
// the name of the value it works on, appends nodes and initializers to the graph, and returns the
// name of its result for the next one. Write runs the whole path: checks, input scaling, layers,
// choice of outputs, output scaling, then names and serialization. Nodes must be appended after
// the ones they read, because ONNX requires a graph in topological order. An object is good for
// one Write, since model_ keeps what was added.
class OnnxWriter : private detail::OnnxGraph {
public:
    OnnxWriter(const Network& network, OnnxPrecision precision) : OnnxGraph(precision), net_(network) {}

    std::optional<WriteError> Write(std::string& bytes) {
        // The layers are all checked before anything is built, because AddFunction has no way to
        // report an error: its default case just hands back its input. An Activation that got past
        // this loop without a case there would be written as the identity.
        for (std::size_t l = 0; l < net_.layers.size(); ++l) {
            if (std::optional<WriteError> e = CheckLayer(l)) return e;
        }
        // The opset holds for the whole model, so a single layer with its own HardSwish operator
        // raises it for all nodes. The operator set and the IR version are chosen by the same flag
        // and must change together.
        const bool hard_swish = std::any_of(net_.layers.begin(), net_.layers.end(), IsOwnHardSwish);
        model_.set_ir_version(hard_swish ? kHardSwishIrVersion : kIrVersion);
        model_.set_producer_name("korvid2");
        onnx::OperatorSetIdProto* opset = model_.add_opset_import();
        opset->set_domain("");
        opset->set_version(hard_swish ? kHardSwishOpset : kOpset);
        onnx::GraphProto* graph = model_.mutable_graph();
        // The base class gets its graph here, before the first AddNode or initializer; the calls
        // below that add nodes depend on it.
        SetGraph(graph);
        graph->set_name("network");
        AddValue(graph->add_input(), "input", net_.inputs);
        // Every value so far, by source: the scaled inputs, then each
        // layer's, for the layers that read or add earlier ones.
        std::vector<std::string> values{InputScaling("input")};
        // When layer l is added, values holds l + 1 names: values[0] is the scaled input and
        // values[k] the result of layer k - 1. Source numbers in the network index this list
        // directly, so a layer can reach only what was computed before it.
        for (std::size_t l = 0; l < net_.layers.size(); ++l) values.push_back(AddLayer(l, values));
        const std::string result = OutputScaling(Outputs(values));
        // The node that gives the result has it renamed to the graph's
        // output; where that is not the last node (or there is none), an
        // Identity gives it.
        if (graph->node_size() == 0 || Output(&graph->node(graph->node_size() - 1)) != result) {
            // Without this node the rename below would hit the wrong value. A network whose last
            // layer has no weights, adds one earlier source and is linear can return that source's
            // name, which some earlier node, or the graph's input itself, produced.
            AddNode("Identity", "/output/Identity", {result});
        }
        // The last node's old output name has no reader, as later nodes are the ones that would
        // use it, so it can be renamed without touching any input. Nodes that read `result` must
        // therefore be added before this point; afterwards that name no longer exists in the
        // graph.
        onnx::NodeProto* last = graph->mutable_node(graph->node_size() - 1);
        last->set_output(0, "output");
        AddValue(graph->add_output(), "output", net_.Outputs());
        // Initializers come into being while the graph is built, so their range can be judged only
        // now. Operator parameters stored as float attributes do not pass through here;
        // CheckActivation has judged those. Returning at this point leaves `bytes` as the caller
        // gave it.
        if (!BeyondFloatRange().empty()) {
            std::string what = "initializer ";
            what.append(Quote(BeyondFloatRange())).append(" holds ").append(ShortestText(BeyondFloatValue()));
            what.append(", beyond float's range (it would read as an infinity): write it in double");
            return Inexpressible(what);
        }
        AddNames(detail::kOnnxInputNamesKey, net_.input_names);
        AddNames(detail::kOnnxOutputNamesKey, net_.output_names);
        // Protobuf does not serialize a message of 2 GiB or more, so a network with very large
        // weight tensors can fail here although each step before succeeded.
        if (!model_.SerializeToString(&bytes)) return WriteError{KORVID2_E_INTERNAL, "the model could not be serialized"};
        return std::nullopt;
    }

private:
    // Layers are counted from 1 in messages, matching the "/layer1/" prefix of the node names. For
    // a mixed layer the functions of its neurons are checked one by one against the same
    // layer.parameters, as AddMixed uses that one set for all of them; the first refusal is
    // returned.
    std::optional<WriteError> CheckLayer(std::size_t l) const {
        const Layer& layer = net_.layers[l];
        const std::string name = "layer " + std::to_string(l + 1);
        if (layer.activation != Activation::Mixed) return CheckActivation(layer.activation, layer, name);
        for (const Activation a : layer.neuron_activations) {
            if (std::optional<WriteError> e = CheckActivation(a, layer, name)) return e;
        }
        return std::nullopt;
    }

    std::optional<WriteError> CheckActivation(Activation activation, const Layer& layer, const std::string& name) const {
        // FANN's functions are taken out first, in the same order as in AddFunction, so the switch
        // below need not know them.
        if (IsFannFunction(activation)) return std::nullopt;
        switch (activation) {
            // These pass at either precision because they have no parameters or keep them in
            // initializers (AddScalar, AddVector), as Clip, GeluTanh and LayerNorm do.
            // Initializers follow the writer's precision, and their range is tested at the end of
            // Write. A function whose parameters go into FloatAttribute belongs in the group
            // further down instead.
            case Activation::Linear:
            case Activation::Logistic:
            case Activation::Tanh:
            case Activation::Relu:
            case Activation::Softmax:
            case Activation::Softplus:
            case Activation::Gelu:
            case Activation::Clip:
            case Activation::LogSoftmax:
            case Activation::Silu:
            case Activation::Mish:
            case Activation::GeluTanh:
            case Activation::Prelu:
            case Activation::Softsign:
            case Activation::SoftplusBeta:
            case Activation::Tanhshrink:
            case Activation::LayerNorm: return std::nullopt;
            case Activation::Celu:
                if (Precision() == OnnxPrecision::Double) return std::nullopt;  // as Elu of alpha 1 (AddFunction)
                [[fallthrough]];
            case Activation::LeakyRelu:
            case Activation::Elu:
            case Activation::Selu:
            case Activation::HardSigmoid:
            case Activation::HardSwish: {
                // Whether parameters.b is written too. Celu, LeakyRelu and Elu write parameters.a
                // alone, so a value in b must not cause a refusal.
                const bool two = activation == Activation::Selu || activation == Activation::HardSigmoid ||
                                 activation == Activation::HardSwish;
                // HardSwish with its own operator writes no parameters, so its slope of 1/6 counts
                // as exact though float cannot hold it. For the others, in double, LeakyRelu with
                // 0.25 is accepted and with 0.01 refused; in float precision 0.01 is written
                // rounded.
                const bool exact = (IsFloatExact(layer.parameters.a) && (!two || IsFloatExact(layer.parameters.b))) ||
                                   IsOwnHardSwish(layer);
                if (Precision() == OnnxPrecision::Double && !exact) {
                    return Inexpressible(name + ": ONNX holds the parameters of " +
                                         std::string(ActivationName(activation)) +
                                         " as floats, which do not hold them exactly (--float writes them rounded)");
                }
                // In double precision an inexact value has already returned, so this matters for
                // float: a slope of 1e39 would turn into an infinity. A parameter that is itself
                // infinite is not caught, since IsBeyondFloat asks for a finite value.
                if (IsBeyondFloat(layer.parameters.a) || (two && IsBeyondFloat(layer.parameters.b))) {
                    return Inexpressible(name + ": the parameters of " + std::string(ActivationName(activation)) +
                                         " lie beyond float's range, which ONNX holds them in");
                }
                return std::nullopt;
            }
            // A new Activation is refused here until it is listed above; it needs a case in
            // AddFunction at the same time, or it would be written as its bare input.
            default:
                return Inexpressible(name + " uses " + std::string(ActivationName(activation)) +
                                     ", which has no ONNX operator");
        }
    }

    // A node computing a - b from two initializers: how the scaling's
    // spans are written, so that the reader finds both ends again.
    std::string AddDifference(const std::string& name, const std::string& a, const std::string& b) {
        return Output(AddNode("Sub", name, {a, b}));
    }

    // The values of some sources side by side (one Concat over axis 1),
    // or the one source's own.
    std::string Concatenated(const std::vector<std::string>& values, const std::vector<Source>& sources,
                             const std::string& name) {
        // A single source needs no node, and the caller gets the name of a value that other layers
        // may read as well.
        if (sources.size() == 1) return values[sources[0]];
        onnx::NodeProto* concat = AddNode("Concat", name, {});
        // The order of the sources is the order of the columns, which the weight matrix's columns
        // must follow. Along axis 1, sources 3 and 4 wide give a value 7 wide, with the rows of
        // the batch unchanged.
        for (const Source s : sources) concat->add_input(values[s]);
        IntAttribute(concat, "axis", 1);
        return Output(concat);
    }

    // Source numbers are shifted by one against layers, since source 0 is the scaled input. Layer
    // index 2 reading the previous one gets {2}, the value of layer index 1; reading all gets {0,
    // 1, 2}. For the first layer both come to {0}.
    std::vector<Source> ReadSources(const Layer& layer, std::size_t l) const {
        if (layer.reads == LayerInputs::Listed) return layer.sources;
        if (layer.reads == LayerInputs::Previous) return {static_cast<Source>(l)};
        std::vector<Source> all(l + 1);
        for (std::size_t s = 0; s <= l; ++s) all[s] = static_cast<Source>(s);
        return all;
    }

    // Gemm over the sources the layer reads (none without weights), then
    // an Add per source it adds, in order, then its steepness and function.
    std::string AddLayer(std::size_t l, const std::vector<std::string>& values) {
        const Layer& layer = net_.layers[l];
        const std::string prefix = "/layer" + std::to_string(l + 1) + "/";
        std::string sum;
        std::size_t next_add = 0;
        // The weights are written as one row per neuron, [size, inputs]. Gemm multiplies a batch
        // [N, inputs] by its second operand, so transB = 1 is what makes the shapes fit: [N,
        // inputs] times [inputs, size] gives [N, size]. Without it a layer that is not square
        // would be rejected, and a square one would compute with its weights transposed.
        if (layer.HasWeights()) {
            const std::string input = Concatenated(values, ReadSources(layer, l), prefix + "Concat");
            const std::string w = AddTensor("layer" + std::to_string(l + 1) + ".weight", layer.weights,
                                            {static_cast<std::int64_t>(layer.size), static_cast<std::int64_t>(layer.inputs)});
            const std::string b = AddVector("layer" + std::to_string(l + 1) + ".bias", layer.biases);
            onnx::NodeProto* gemm = AddNode("Gemm", prefix + "Gemm", {input, w, b});
            IntAttribute(gemm, "transB", 1);
            sum = Output(gemm);
        } else {
            // With no Gemm to start from, the first added source becomes the sum itself, so adds
            // must not be empty. With adds {1, 3} the sum starts as values[1] and one node,
            // Add_source1, adds values[3]; a layer with weights would get Add_source0 and
            // Add_source1.
            sum = values[layer.adds[0]];
            next_add = 1;
        }
        for (; next_add < layer.adds.size(); ++next_add) {
            sum = Node("Add", prefix + "Add_source" + std::to_string(next_add), {sum, values[layer.adds[next_add]]});
        }
        return AddActivation(layer, prefix, AddSteepness(*this, layer, prefix, sum));
    }

    // The last layer's value, or the listed sources' side by side: an
    // Identity for one, so that the outputs end in a node of their own
    // and a layer's scale and shift are not taken for output scaling.
    std::string Outputs(const std::vector<std::string>& values) {
        if (net_.outputs_from.empty()) return values.back();
        if (net_.outputs_from.size() == 1) return Node("Identity", "/outputs/Identity", {values[net_.outputs_from[0]]});
        return Concatenated(values, net_.outputs_from, "/outputs/Concat");
    }


    // A mixed layer: each of its functions computed over the whole layer,
    // each neuron taking its own function's value through a constant mask.
    std::string AddMixed(const Layer& layer, const std::string& prefix, const std::string& x) {
        // The distinct functions in order of first use. Neurons {Tanh, Relu, Tanh, Linear} give
        // {Tanh, Relu, Linear}: Tanh is the base and needs no mask, f1_mask is 0 1 0 0 and puts
        // Relu's value over it, f2_mask is 0 0 0 1 and puts Linear's. If all neurons share one
        // function no Where is added.
        std::vector<Activation> functions;
        for (const Activation a : layer.neuron_activations) {
            if (std::find(functions.begin(), functions.end(), a) == functions.end()) functions.push_back(a);
        }
        const std::string stem = prefix.substr(1);
        // The f0/, f1/ parts of the prefix keep names apart when two functions use the same
        // operator: Logistic and Silu both add a node called Sigmoid under the prefix they are
        // given.
        std::string selected = AddFunction(functions[0], layer, prefix + "f0/", x);
        for (std::size_t f = 1; f < functions.size(); ++f) {
            const std::string tag = std::string("f").append(std::to_string(f));
            const std::string value = AddFunction(functions[f], layer, prefix + tag + "/", x);
            // The mask has one dimension, the neurons, so Where broadcasts it over the rows of the
            // batch. ONNX keeps BOOL tensors in int32_data, one entry per element.
            onnx::TensorProto* mask = Graph()->add_initializer();
            mask->set_name(stem + tag + "_mask");
            mask->set_data_type(onnx::TensorProto_DataType_BOOL);
            mask->add_dims(static_cast<std::int64_t>(layer.size));
            for (const Activation a : layer.neuron_activations) mask->add_int32_data(a == functions[f] ? 1 : 0);
            selected = Output(AddNode("Where", prefix + tag + "/Where_mask", {mask->name(), value, selected}));
        }
        return selected;
    }

    std::string AddActivation(const Layer& layer, const std::string& prefix, const std::string& x) {
        const std::string y =
            layer.activation == Activation::Mixed ? AddMixed(layer, prefix, x) : AddFunction(layer.activation, layer, prefix, x);
        // An empty scale means the layer has neither scale nor shift; shift is not looked at on
        // its own.
        if (layer.scale.empty()) return y;
        const std::string scale = AddVector(prefix.substr(1) + "scale", layer.scale);
        const std::string shift = AddVector(prefix.substr(1) + "shift", layer.shift);
        const std::string z =
            Output(AddNode("Add", prefix + "Add_shift", {Output(AddNode("Mul", prefix + "Mul_scale", {y, scale})), shift}));
        // A Mul and Add that end the graph are read as output scaling; an
        // Identity after them keeps them the last layer's own.
        const bool last = &layer == &net_.layers.back();
        if (!last || !std::holds_alternative<std::monostate>(net_.output_scaling)) return z;
        return Output(AddNode("Identity", prefix + "Identity", {z}));
    }

    // x * f(x), f given as the output of nodes already added.
    std::string TimesX(const std::string& prefix, const std::string& x, const std::string& f) {
        // The node takes the name prefix + "Mul", so a function that ends in TimesX must not add
        // another node of that name under the same prefix.
        return Output(AddNode("Mul", prefix + "Mul", {x, f}));
    }

    // Appends the nodes of one function and returns the name of its value. The prefix begins with
    // a slash for node names, and the stem is the same text without it for initializers:
    // "/layer1/" and "layer1/". In nested calls the inner AddNode runs first as an argument, so
    // its node precedes the one that reads it, as the graph's order requires.
    std::string AddFunction(Activation activation, const Layer& layer, const std::string& prefix, const std::string& x) {
        if (IsFannFunction(activation)) return AddFannFunction(*this, activation, prefix, x);
        const ActivationParameters& p = layer.parameters;
        const std::string stem = prefix.substr(1);
        switch (activation) {
            case Activation::Silu: return TimesX(prefix, x, Output(AddNode("Sigmoid", prefix + "Sigmoid", {x})));
            case Activation::Mish: {
                const std::string softplus = Output(AddNode("Softplus", prefix + "Softplus", {x}));
                return TimesX(prefix, x, Output(AddNode("Tanh", prefix + "Tanh", {softplus})));
            }
            case Activation::Tanhshrink:
                return Output(AddNode("Sub", prefix + "Sub", {x, Output(AddNode("Tanh", prefix + "Tanh", {x}))}));
            case Activation::Softsign: return Output(AddNode("Softsign", prefix + "Softsign", {x}));
            case Activation::SoftplusBeta: {
                // One beta serves both nodes: softplus(beta * x) / beta. With beta 2 and x 0 that
                // is ln 2 / 2, about 0.347.
                const std::string beta = AddScalar(stem + "beta", p.a);
                const std::string scaled = Output(AddNode("Mul", prefix + "Mul", {x, beta}));
                const std::string softplus = Output(AddNode("Softplus", prefix + "Softplus", {scaled}));
                return Output(AddNode("Div", prefix + "Div", {softplus, beta}));
            }
            case Activation::Prelu:
                return Output(AddNode("PRelu", prefix + "PRelu", {x, AddVector(stem + "slopes", layer.slopes)}));
            case Activation::Celu: {
                if (Precision() == OnnxPrecision::Float) {
                    onnx::NodeProto* node = AddNode("Celu", prefix + "Celu", {x});
                    FloatAttribute(node, "alpha", p.a);
                    return Output(node);
                }
                // ONNX's Celu takes floats only: Relu(x) + a * Elu(Min(x, 0) / a), Elu's alpha 1.
                const std::string a = AddScalar(stem + "celu_alpha", p.a);
                // Min and Relu split x at zero, so just one branch contributes. With a = 2, x = -2
                // gives Min -2, Div -1, Elu about -0.632, Mul about -1.264, and Relu adds 0. With
                // x = 3, Min is 0, the Elu branch is 0 and Relu gives 3. Alpha stays in an
                // initializer, and the Elu attribute is 1, which float holds exactly.
                const std::string below = Output(AddNode("Min", prefix + "Min", {x, AddScalar(stem + "celu_zero", 0.0)}));
                onnx::NodeProto* elu = AddNode("Elu", prefix + "Elu", {Output(AddNode("Div", prefix + "Div", {below, a}))});
                FloatAttribute(elu, "alpha", 1.0);
                const std::string scaled = Output(AddNode("Mul", prefix + "Mul", {a, Output(elu)}));
                return Output(AddNode("Add", prefix + "Add", {Output(AddNode("Relu", prefix + "Relu", {x})), scaled}));
            }
            case Activation::HardSigmoid:
            case Activation::HardSwish: {
                // Otherwise HardSwish is x times HardSigmoid, which clamps a * x + b to 0..1. With
                // a = 0.25 and b = 0.5, x = 1 gives 0.75, x = 4 gives 1 * 4 = 4, and x = -4 gives
                // 0.
                if (IsOwnHardSwish(layer)) return Output(AddNode("HardSwish", prefix + "HardSwish", {x}));
                onnx::NodeProto* node = AddNode("HardSigmoid", prefix + "HardSigmoid", {x});
                FloatAttribute(node, "alpha", p.a);
                FloatAttribute(node, "beta", p.b);
                if (activation == Activation::HardSigmoid) return Output(node);
                return TimesX(prefix, x, Output(node));
            }
            case Activation::GeluTanh: {
                // x * 0.5 * (1 + tanh(b (x + a x^3))), the form PyTorch writes.
                const std::string a = AddScalar(stem + "gelu_a", p.a);
                const std::string b = AddScalar(stem + "gelu_b", p.b);
                const std::string one = AddScalar(stem + "gelu_one", 1.0);
                const std::string half = AddScalar(stem + "gelu_half", 0.5);
                // The cube is made from two Muls. Traced with a = 0.5, b = 1 and x = 2: square 4,
                // cube 8, scaled 4, inner 6, tanh near 1, plus near 2, times near 4, halved near
                // 2.
                const std::string square = Output(AddNode("Mul", prefix + "Mul_square", {x, x}));
                const std::string cube = Output(AddNode("Mul", prefix + "Mul_cube", {x, square}));
                const std::string scaled = Output(AddNode("Mul", prefix + "Mul_a", {a, cube}));
                const std::string inner = Output(AddNode("Add", prefix + "Add_x", {x, scaled}));
                const std::string u = Output(AddNode("Mul", prefix + "Mul_b", {b, inner}));
                const std::string tanh = Output(AddNode("Tanh", prefix + "Tanh", {u}));
                const std::string plus = Output(AddNode("Add", prefix + "Add_one", {one, tanh}));
                const std::string times = Output(AddNode("Mul", prefix + "Mul_x", {x, plus}));
                return Output(AddNode("Mul", prefix + "Mul_half", {half, times}));
            }
            case Activation::LayerNorm: return AddLayerNorm(prefix, x, p.a);
            // No node is added, so a linear layer's value is the output of its Gemm or of whatever
            // came before.
            case Activation::Linear: return x;
            case Activation::Logistic: return Output(AddNode("Sigmoid", prefix + "Sigmoid", {x}));
            case Activation::Tanh: return Output(AddNode("Tanh", prefix + "Tanh", {x}));
            case Activation::Relu: return Output(AddNode("Relu", prefix + "Relu", {x}));
            case Activation::Softplus: return Output(AddNode("Softplus", prefix + "Softplus", {x}));
            // No axis is written: from opset 13 on it defaults to the last one, so each row is
            // normalized over the layer's neurons. Under an older opset the default has another
            // meaning, for LogSoftmax too.
            case Activation::Softmax: return Output(AddNode("Softmax", prefix + "Softmax", {x}));
            case Activation::LogSoftmax: return Output(AddNode("LogSoftmax", prefix + "LogSoftmax", {x}));
            case Activation::LeakyRelu: {
                onnx::NodeProto* node = AddNode("LeakyRelu", prefix + "LeakyRelu", {x});
                FloatAttribute(node, "alpha", p.a);
                return Output(node);
            }
            case Activation::Elu: {
                onnx::NodeProto* node = AddNode("Elu", prefix + "Elu", {x});
                FloatAttribute(node, "alpha", p.a);
                return Output(node);
            }
            case Activation::Selu: {
                onnx::NodeProto* node = AddNode("Selu", prefix + "Selu", {x});
                // ONNX computes gamma * (alpha * e^x - alpha) for x up to 0 and gamma * x above,
                // so parameters.a is the inner factor and b the outer; swapping them changes the
                // positive side.
                FloatAttribute(node, "alpha", p.a);
                FloatAttribute(node, "gamma", p.b);
                return Output(node);
            }
            case Activation::Clip: {
                // The bounds of Clip are inputs, not attributes, in this opset, so they can be
                // doubles, and CheckActivation asks nothing of them.
                const std::string low = AddScalar(prefix.substr(1) + "clip_min", p.a);
                const std::string high = AddScalar(prefix.substr(1) + "clip_max", p.b);
                return Output(AddNode("Clip", prefix + "Clip", {x, low, high}));
            }
            case Activation::Gelu: {
                // x * 0.5 * (1 + erf(x / sqrt 2)), the form PyTorch writes.
                const std::string root = AddScalar(prefix.substr(1) + "gelu_sqrt2", 1.4142135623730951);
                const std::string one = AddScalar(prefix.substr(1) + "gelu_one", 1.0);
                const std::string half = AddScalar(prefix.substr(1) + "gelu_half", 0.5);
                // For x = sqrt 2: div 1, erf about 0.8427, add 1.8427, mul about 2.606, and half
                // of it about 1.303.
                const std::string div = Output(AddNode("Div", prefix + "Div", {x, root}));
                const std::string erf = Output(AddNode("Erf", prefix + "Erf", {div}));
                const std::string add = Output(AddNode("Add", prefix + "Add", {erf, one}));
                const std::string mul = Output(AddNode("Mul", prefix + "Mul", {x, add}));
                return Output(AddNode("Mul", prefix + "Mul_1", {mul, half}));
            }
            default: return x;  // refused by CheckLayer
        }
    }

    // (x - mean) / sqrt(mean((x - mean)^2) + epsilon) in the nodes of
    // opset 13, as PyTorch writes LayerNorm before opset 17.
    std::string AddLayerNorm(const std::string& prefix, const std::string& x, double epsilon) {
        const std::string stem = prefix.substr(1);
        // The axes are an attribute of ReduceMean in opsets 13 and 14; opset 18 made them an
        // input, so raising the opset that far means changing this. With keepdims left at its
        // default of 1 the mean has shape [N, 1] and broadcasts against x in the Sub and Div
        // below.
        const auto mean_of = [&](const std::string& name, const std::string& v) {
            onnx::NodeProto* node = AddNode("ReduceMean", prefix + name, {v});
            onnx::AttributeProto* axes = node->add_attribute();
            axes->set_name("axes");
            axes->set_type(onnx::AttributeProto_AttributeType_INTS);
            axes->add_ints(-1);
            return Output(node);
        };
        const std::string mean = mean_of("ReduceMean", x);
        // For a row {1, 3}: mean 2, d {-1, 1}, squares {1, 1}, variance 1, result close to {-1,
        // 1}. In a row of equal values the variance is 0, and a positive epsilon keeps the divisor
        // from being zero, giving 0 throughout.
        const std::string d = Output(AddNode("Sub", prefix + "Sub", {x, mean}));
        const std::string square = Output(AddNode("Pow", prefix + "Pow", {d, AddScalar(stem + "norm_two", 2.0)}));
        const std::string variance = mean_of("ReduceMean_1", square);
        const std::string sum = Output(AddNode("Add", prefix + "Add_epsilon", {variance, AddScalar(stem + "norm_epsilon", epsilon)}));
        const std::string sd = Output(AddNode("Sqrt", prefix + "Sqrt", {sum}));
        return Output(AddNode("Div", prefix + "Div", {d, sd}));
    }

    // Raw to trained values, as firing computes them:
    // (x - mean) / sd, or low + (x - min) * (high - low) / (max - min).
    std::string InputScaling(const std::string& x) {
        // At most one of the three kinds matches; with none of them x comes back without a node,
        // and the layers then read the graph's input directly.
        if (const auto* s = std::get_if<StandardScaling>(&net_.input_scaling)) {
            const std::string sub = Output(AddNode("Sub", "/input_scaling/Sub", {x, AddVector("input_scaling.mean", s->mean)}));
            return Output(AddNode("Div", "/input_scaling/Div", {sub, AddVector("input_scaling.sd", s->sd)}));
        }
        if (const auto* s = std::get_if<FannScaling>(&net_.input_scaling)) {
            // ((x - mean) / deviation + 1) * factor + new_min, as FANN scales.
            const std::string sub = Output(AddNode("Sub", "/input_scaling/Sub", {x, AddVector("input_scaling.mean", s->mean)}));
            const std::string div =
                Output(AddNode("Div", "/input_scaling/Div", {sub, AddVector("input_scaling.deviation", s->deviation)}));
            const std::string add = Output(AddNode("Add", "/input_scaling/Add_one", {div, AddScalar("input_scaling.one", 1.0)}));
            const std::string mul =
                Output(AddNode("Mul", "/input_scaling/Mul", {add, AddVector("input_scaling.factor", s->factor)}));
            return Output(AddNode("Add", "/input_scaling/Add", {mul, AddVector("input_scaling.new_min", s->new_min)}));
        }
        if (const auto* s = std::get_if<MinMaxScaling>(&net_.input_scaling)) {
            const std::string min = AddVector("input_scaling.min", s->min);
            const std::string max = AddVector("input_scaling.max", s->max);
            const std::string low = AddScalar("input_scaling.low", s->low);
            const std::string high = AddScalar("input_scaling.high", s->high);
            // Multiplies by the range before dividing by the span, as in the formula above;
            // another order could round differently. With min 10, max 20, low -1, high 1 and x =
            // 15: sub 5, range 2, mul 10, span 10, div 1, result 0.
            const std::string sub = Output(AddNode("Sub", "/input_scaling/Sub", {x, min}));
            const std::string range = AddDifference("/input_scaling/range", high, low);
            const std::string mul = Output(AddNode("Mul", "/input_scaling/Mul", {sub, range}));
            const std::string span = AddDifference("/input_scaling/span", max, min);
            const std::string div = Output(AddNode("Div", "/input_scaling/Div", {mul, span}));
            return Output(AddNode("Add", "/input_scaling/Add", {low, div}));
        }
        return x;
    }

    // Trained to raw values: y * sd + mean, or
    // min + (y - low) * (max - min) / (high - low).
    std::string OutputScaling(const std::string& y) {
        if (const auto* s = std::get_if<StandardScaling>(&net_.output_scaling)) {
            const std::string mul = Output(AddNode("Mul", "/output_scaling/Mul", {y, AddVector("output_scaling.sd", s->sd)}));
            return Output(AddNode("Add", "/output_scaling/Add", {mul, AddVector("output_scaling.mean", s->mean)}));
        }
        if (const auto* s = std::get_if<FannScaling>(&net_.output_scaling)) {
            // ((y - new_min) / factor - 1) * deviation + mean, as FANN descales.
            const std::string sub =
                Output(AddNode("Sub", "/output_scaling/Sub", {y, AddVector("output_scaling.new_min", s->new_min)}));
            const std::string div =
                Output(AddNode("Div", "/output_scaling/Div", {sub, AddVector("output_scaling.factor", s->factor)}));
            const std::string one = AddScalar("output_scaling.one", 1.0);
            const std::string less = Output(AddNode("Sub", "/output_scaling/Sub_one", {div, one}));
            const std::string mul =
                Output(AddNode("Mul", "/output_scaling/Mul", {less, AddVector("output_scaling.deviation", s->deviation)}));
            return Output(AddNode("Add", "/output_scaling/Add", {mul, AddVector("output_scaling.mean", s->mean)}));
        }
        if (const auto* s = std::get_if<MinMaxScaling>(&net_.output_scaling)) {
            const std::string min = AddVector("output_scaling.min", s->min);
            const std::string max = AddVector("output_scaling.max", s->max);
            const std::string low = AddScalar("output_scaling.low", s->low);
            const std::string high = AddScalar("output_scaling.high", s->high);
            // The inverse of the input side, with the two spans changing places: for min 10, max
            // 20, low -1, high 1 and y = 0: sub 1, mul 10, div 5, result 15.
            const std::string sub = Output(AddNode("Sub", "/output_scaling/Sub", {y, low}));
            const std::string span = AddDifference("/output_scaling/span", max, min);
            const std::string mul = Output(AddNode("Mul", "/output_scaling/Mul", {sub, span}));
            const std::string range = AddDifference("/output_scaling/range", high, low);
            const std::string div = Output(AddNode("Div", "/output_scaling/Div", {mul, range}));
            return Output(AddNode("Add", "/output_scaling/Add", {min, div}));
        }
        // A linear last layer with no scaling leaves no node of its own after
        // the Gemm; the graph still needs a last node to name the output.
        return y;
    }

    // The graph has one input and one output tensor holding all columns, so the names of single
    // columns have no place in it and travel as one joined metadata entry. With no names no entry
    // is written, rather than an empty one.
    void AddNames(std::string_view key, const std::vector<std::string>& names) {
        if (names.empty()) return;
        onnx::StringStringEntryProto* entry = model_.add_metadata_props();
        entry->set_key(std::string(key));
        entry->set_value(detail::JoinOnnxNames(names));
    }

    // Held by reference, so the network must outlive the writer. model_ owns the graph that the
    // base class is given; the base is constructed before model_ exists, which is why the graph is
    // set in Write and not in the constructor.
    const Network& net_;
    onnx::ModelProto model_;
};

}  // namespace

// The consistency check comes first because the writer indexes by the network's source numbers and
// reads adds[0] without testing them. Building copies the weights into the model and serializing
// copies them again into `bytes`, so memory can run out on a large network; that becomes an error
// value here, while other exceptions pass through to the caller.
std::optional<WriteError> WriteOnnx(const Network& network, OnnxPrecision precision, std::string& bytes) {
    std::string problem;
    if (!IsConsistent(network, &problem)) return WriteError{KORVID2_E_INTERNAL, "inconsistent network: " + problem};
    try {
        return OnnxWriter(network, precision).Write(bytes);
    } catch (const std::bad_alloc&) {
        return WriteError{KORVID2_E_NO_MEMORY, "out of memory"};
    }
}

}  // namespace korvid2
