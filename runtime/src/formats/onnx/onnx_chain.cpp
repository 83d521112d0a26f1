// SPDX-License-Identifier: MIT
#include "formats/onnx/onnx_chain.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "korvid2.h"
#include "korvid2/quote.h"
#include "formats/onnx/onnx_tensor.h"

namespace korvid2::detail {
namespace {

// What the reader finds where a value is read by more than one node, or
// where Div, Erf, Mul, Abs, Pow, Sqrt or ReduceMean stand.
constexpr std::string_view kPatternsText =
    "the patterns of GELU (erf and tanh forms), SiLU (Sigmoid, Mul), Mish (Softplus, Tanh, Mul), HardSwish "
    "(HardSigmoid, Mul), Tanhshrink (Tanh, Sub), Softsign (Abs, Add, Div), Softplus with beta (Mul, Softplus, Div), "
    "CELU (Relu, Min, Div, Elu, Mul, Add), "
    "LayerNorm (ReduceMean, Sub, Pow, ReduceMean, Add, Sqrt, Div, and Mul, Add), a view of the batch (Shape, "
    "Gather, Unsqueeze, Concat, Reshape), or the scaling of the inputs or outputs";

using Error = std::optional<ReadError>;

// A value's shape: an optional leading batch dim (dynamic or 1), then the
// dims of one sample.
struct Shape {
    bool batch = false;
    std::int64_t fixed_batch = 0;  // the batch's size where the input fixes it, else 0
    std::vector<std::int64_t> features;

    std::size_t Count() const {
        std::size_t count = 1;
        for (const std::int64_t d : features) count *= static_cast<std::size_t>(d);
        return count;
    }
    std::size_t Rank() const { return features.size() + (batch ? 1 : 0); }
    // One sample is a vector: one dim, or dims of 1 before the last.
    bool IsVector() const { return !features.empty() && Count() == static_cast<std::size_t>(features.back()); }
};

bool IsDefaultDomain(const std::string& domain) { return domain.empty() || domain == "ai.onnx"; }

const onnx::AttributeProto* FindAttribute(const onnx::NodeProto& node, std::string_view name) {
    for (const onnx::AttributeProto& attribute : node.attribute()) {
        if (attribute.name() == name) return &attribute;
    }
    return nullptr;
}

// The attributes the reader understands for each operator it supports;
// any other attribute could change what the node computes, so it is refused.
struct OperatorAttributes {
    std::string_view op;
    std::initializer_list<std::string_view> names;
    int max_operands = 1;  // as the operator's schema allows (ONNX Runtime refuses more, even empty ones)
    std::int64_t since = 1;  // the first opset that has the operator
};
const OperatorAttributes kKnownAttributes[] = {
    {"Gemm", {"alpha", "beta", "transA", "transB"}, 3},
    {"MatMul", {}, 2},
    {"Add", {}, 2},
    {"Relu", {}},
    {"Sigmoid", {}},
    {"Tanh", {}},
    {"LeakyRelu", {"alpha"}},
    {"Elu", {"alpha"}},
    {"Selu", {"alpha", "gamma"}},
    {"Softplus", {}},
    {"Gelu", {"approximate"}, 1, 20},
    {"Clip", {"min", "max"}, 3},
    {"Softmax", {"axis"}},
    {"LogSoftmax", {"axis"}},
    {"BatchNormalization", {"epsilon", "momentum", "training_mode", "spatial"}, 5},
    {"Flatten", {"axis"}},
    {"Identity", {}},
    {"Reshape", {"allowzero"}, 2},
    {"Div", {}, 2},
    {"Erf", {}, 1, 9},
    {"Mul", {}, 2},
    {"Sub", {}, 2},
    {"HardSigmoid", {"alpha", "beta"}},
    {"HardSwish", {}, 1, 14},
    {"Celu", {"alpha"}, 1, 12},
    {"Softsign", {}},
    {"Mish", {}, 1, 18},
    {"PRelu", {}, 2},
    {"LayerNormalization", {"axis", "epsilon", "stash_type"}, 3, 17},
    // Only as parts of the patterns of the functions (see Branch).
    {"Dropout", {"seed", "ratio"}, 3},
    {"Max", {}, 2},
    {"Min", {}, 2},
    {"Sum", {}, 2},
    {"Unsqueeze", {"axes"}, 2},
    {"Squeeze", {"axes"}, 2},
    // Only as the parts of view(x.size(0), -1): Shape, Gather, Unsqueeze, Concat, Reshape.
    {"Shape", {"start", "end"}},
    {"Gather", {"axis"}, 2},
    {"Concat", {"axis"}, 8},
    {"Abs", {}},
    {"Pow", {}, 2},
    {"Sqrt", {}},
    {"ReduceMean", {"axes", "keepdims"}, 2},
};

// "supported operators: Gemm, MatMul, ..." (docs/formats.md says which patterns they stand in).
std::string SupportedOperators() {
    std::string text = "supported operators: ";
    for (const OperatorAttributes& entry : kKnownAttributes) {
        if (&entry != &kKnownAttributes[0]) text += ", ";
        text += entry.op;
    }
    return text + ", Constant and Transpose of constants (some only in the patterns docs/formats.md lists)";
}

const OperatorAttributes* KnownOperator(const std::string& op) {
    for (const OperatorAttributes& entry : kKnownAttributes) {
        if (entry.op == op) return &entry;
    }
    return nullptr;
}

class ChainBuilder {
public:
    ChainBuilder(const onnx::GraphProto& graph, std::int64_t opset, const std::vector<std::size_t>& offsets)
        : graph_(graph), opset_(opset), offsets_(offsets) {}

    ReadResult Build() {
        if (Error e = CollectConstants()) return *e;
        if (Error e = FindInputAndOutput()) return *e;
        if (Error e = Walk()) return *e;
        if (Error e = CheckAllVisited()) return *e;
        if (net_.layers.empty()) {
            if (Error e = OpenLayer(kNoNode).error) return *e;  // a graph that passes its input through
        }
        net_.inputs = net_.layers.front().inputs;
        if (net_.Outputs() > kMaxOutputs) {
            return OnnxError(KORVID2_E_TOO_BIG, "the graph's output has more than " + std::to_string(kMaxOutputs) +
                                                        " values");
        }
        return std::move(net_);
    }

private:
    static constexpr int kNoNode = -1;

    // "node 3 "/0/Gemm" (Gemm) at byte 120"
    std::string NodeText(int k) const {
        const onnx::NodeProto& node = graph_.node(k);
        std::string text = "node " + std::to_string(k);
        if (!node.name().empty()) text += " " + Quote(node.name());
        text += " (" + Quote(node.op_type()) + ")";
        if (static_cast<std::size_t>(k) < offsets_.size()) text += " at byte " + std::to_string(offsets_[k]);
        return text;
    }

    ReadError NodeError(std::int16_t code, int k, const std::string& what) const {
        return OnnxError(code, NodeText(k) + ": " + what);
    }

    // ---- constants and the graph's structure -------------------------------------------------

    Error CollectConstants() {
        for (const onnx::TensorProto& tensor : graph_.initializer()) {
            const std::string what = "initializer " + Quote(tensor.name());
            OnnxConstant constant;
            if (Error e = ReadOnnxTensor(tensor, what, constant)) return e;
            element_types_[tensor.name()] = tensor.data_type();
            if (!constants_.emplace(tensor.name(), std::move(constant)).second) {
                return OnnxError(KORVID2_E_ONNX_MALFORMED, what + " is given twice");
            }
        }
        for (const onnx::ValueInfoProto& input : graph_.input()) defined_.insert(input.name());
        for (const auto& [name, constant] : constants_) defined_.insert(name);
        folded_.assign(static_cast<std::size_t>(graph_.node_size()), false);
        visited_.assign(folded_.size(), false);
        for (int k = 0; k < graph_.node_size(); ++k) {
            if (Error e = CollectNode(k)) return e;
        }
        // An operator the reader does not know is the clearest thing to say
        // about a graph, whatever its shape.
        for (int k = 0; k < graph_.node_size(); ++k) {
            const std::string& op = graph_.node(k).op_type();
            if (!folded_[static_cast<std::size_t>(k)] && KnownOperator(op) == nullptr) {
                return NodeError(KORVID2_E_ONNX_OPERATOR, k, "operator " + Quote(op) + " is not supported; " +
                                                             SupportedOperators());
            }
        }
        return std::nullopt;
    }

    Error CollectNode(int k) {
        const onnx::NodeProto& node = graph_.node(k);
        if (!IsDefaultDomain(node.domain())) {
            return NodeError(KORVID2_E_ONNX_DOMAIN, k,
                             "operators of domain " + Quote(node.domain()) + " are not supported; only the default "
                             "ONNX operator set is");
        }
        if (Error e = CheckSchema(k)) return e;
        for (const std::string& input : node.input()) {
            if (!input.empty() && !defined_.count(input)) {
                return NodeError(KORVID2_E_ONNX_UNDEFINED, k,
                                 "reads " + Quote(input) + ", which no input, initializer or earlier node defines");
            }
        }
        if (node.output_size() == 0 || node.output(0).empty()) {
            return NodeError(KORVID2_E_ONNX_MALFORMED, k, "has no output");
        }
        for (const std::string& output : node.output()) {
            if (output.empty()) continue;
            if (!defined_.insert(output).second) {
                return NodeError(KORVID2_E_ONNX_MALFORMED, k, "defines " + Quote(output) + ", which is already defined");
            }
        }
        if (Error e = FoldConstant(k)) return e;
        if (folded_[static_cast<std::size_t>(k)]) return std::nullopt;
        std::unordered_set<std::string> seen;
        for (const std::string& input : node.input()) {
            if (input.empty()) continue;
            if (constants_.count(input)) {
                ++constant_uses_[input];  // every operand it is, so that it is moved only when read once
                continue;
            }
            if (seen.insert(input).second) consumers_[input].push_back(k);
        }
        return std::nullopt;
    }

    // What ONNX Runtime refuses as malformed: an attribute given twice, or
    // more operands than the operator takes (empty ones too).
    Error CheckSchema(int k) const {
        const onnx::NodeProto& node = graph_.node(k);
        std::set<std::string_view> names;
        for (const onnx::AttributeProto& attribute : node.attribute()) {
            if (!names.insert(attribute.name()).second) {
                return NodeError(KORVID2_E_ONNX_MALFORMED, k, "gives attribute " + Quote(attribute.name()) + " twice");
            }
        }
        const OperatorAttributes* known = KnownOperator(node.op_type());
        if (known != nullptr && known->since > opset_) {
            std::string fix = "; import opset " + std::to_string(known->since) + " or later";
            if (known->op == "Gelu") fix += ", or export GELU as its parts (torch writes Div, Erf, Add, Mul, Mul)";
            return NodeError(KORVID2_E_ONNX_OPSET, k, std::string(known->op) + " is an operator of opset " +
                             std::to_string(known->since) + ", but the model imports opset " +
                             std::to_string(opset_) + fix);
        }
        // Clip's bounds were attributes before opset 11, operands from it.
        const bool attribute_bounds = node.op_type() == "Clip" && (FindAttribute(node, "min") || FindAttribute(node, "max"));
        if (attribute_bounds && opset_ >= 11) {
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "gives its bounds as attributes, which Clip has before opset 11 "
                             "only; from opset 11 they are operands");
        }
        if (known != nullptr && node.input_size() > known->max_operands) {
            return NodeError(KORVID2_E_ONNX_MALFORMED, k, "has " + std::to_string(node.input_size()) + " operands; " +
                             std::string(known->op) + " takes at most " + std::to_string(known->max_operands));
        }
        return std::nullopt;
    }

    // Constant nodes, and Identity or Transpose of a constant, become constants.
    Error FoldConstant(int k) {
        const onnx::NodeProto& node = graph_.node(k);
        const std::string& op = node.op_type();
        if (op == "Constant") {
            OnnxConstant constant;
            if (Error e = ReadConstantNode(k, constant)) return e;
            return Fold(k, std::move(constant));
        }
        if (op == "Sub" && node.input_size() == 2) return FoldDifference(k);
        if ((op != "Identity" && op != "Transpose") || node.input_size() != 1) return std::nullopt;
        const auto source = constants_.find(node.input(0));
        if (source == constants_.end()) return std::nullopt;
        if (op == "Identity") return Fold(k, OnnxConstant(source->second));
        return Fold(k, Transposed(k, source->second));
    }

    // a - b of two constants (one of them may be a single value): how the
    // writer gives the spans of min/max scaling. The operands are kept, so
    // that the scaling's own numbers are found again.
    Error FoldDifference(int k) {
        const onnx::NodeProto& node = graph_.node(k);
        const auto a = constants_.find(node.input(0));
        const auto b = constants_.find(node.input(1));
        if (a == constants_.end() || b == constants_.end() || a->second.integer || b->second.integer) {
            return std::nullopt;
        }
        const std::vector<double>& x = a->second.values;
        const std::vector<double>& y = b->second.values;
        if (x.size() != y.size() && x.size() != 1 && y.size() != 1) {
            return NodeError(KORVID2_E_ONNX_SHAPE, k, "subtracts constants of different sizes");
        }
        OnnxConstant difference;
        difference.dims = x.size() >= y.size() ? a->second.dims : b->second.dims;
        const std::size_t n = std::max(x.size(), y.size());
        difference.values.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            difference.values[i] = x[x.size() == 1 ? 0 : i] - y[y.size() == 1 ? 0 : i];
            if (!std::isfinite(difference.values[i])) return NodeError(KORVID2_E_NOT_FINITE, k, "gives a value that is not finite");
        }
        differences_[node.output(0)] = {node.input(0), node.input(1)};
        return Fold(k, std::move(difference));
    }

    Error Fold(int k, std::optional<OnnxConstant> constant) {
        if (!constant) return transpose_error_;
        const onnx::NodeProto& node = graph_.node(k);
        if (node.output_size() != 1) return NodeError(KORVID2_E_ONNX_MALFORMED, k, "must have one output");
        element_types_[node.output(0)] = ConstantNodeType(node);
        constants_[node.output(0)] = std::move(*constant);
        folded_[static_cast<std::size_t>(k)] = true;
        return std::nullopt;
    }

    std::optional<OnnxConstant> Transposed(int k, const OnnxConstant& source) {
        const onnx::NodeProto& node = graph_.node(k);
        const std::size_t rank = source.dims.size();
        const onnx::AttributeProto* perm = FindAttribute(node, "perm");
        bool reverses = true;  // the default: reverse the dims
        if (perm != nullptr) {
            reverses = static_cast<std::size_t>(perm->ints_size()) == rank;
            for (std::size_t i = 0; reverses && i < rank; ++i) {
                reverses = perm->ints(static_cast<int>(i)) == static_cast<std::int64_t>(rank - 1 - i);
            }
        }
        if (!reverses || rank > 2 || node.attribute_size() > (perm != nullptr ? 1 : 0)) {
            transpose_error_ = NodeError(KORVID2_E_ONNX_ATTRIBUTE, k,
                                         "only the transpose of a matrix (perm 1 0) is supported");
            return std::nullopt;
        }
        OnnxConstant result = source;
        if (rank < 2) return result;
        const auto rows = static_cast<std::size_t>(source.dims[0]);
        const auto columns = static_cast<std::size_t>(source.dims[1]);
        std::swap(result.dims[0], result.dims[1]);
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t c = 0; c < columns; ++c) {
                if (source.integer) {
                    result.integers[c * rows + r] = source.integers[r * columns + c];
                } else {
                    result.values[c * rows + r] = source.values[r * columns + c];
                }
            }
        }
        return result;
    }

    // A BOOL constant of one value (Dropout's training_mode), as an integer.
    Error ReadFlag(int k, const onnx::TensorProto& tensor, OnnxConstant& constant) const {
        const bool scalar = tensor.dims_size() == 0 || (tensor.dims_size() == 1 && tensor.dims(0) == 1);
        const bool raw = tensor.has_raw_data() && tensor.raw_data().size() == 1 && tensor.int32_data_size() == 0;
        const bool typed = !tensor.has_raw_data() && tensor.int32_data_size() == 1;
        if (!scalar || (!raw && !typed) || tensor.has_data_location()) {
            return NodeError(KORVID2_E_ONNX_ELEMENT_TYPE, k, "holds BOOL values; only a BOOL of one value is read "
                             "(Dropout's training_mode)");
        }
        constant.integer = true;
        constant.dims.assign(tensor.dims().begin(), tensor.dims().end());
        constant.integers = {raw ? static_cast<std::int64_t>(tensor.raw_data()[0] != 0) : tensor.int32_data(0) != 0};
        return std::nullopt;
    }

    Error ReadConstantNode(int k, OnnxConstant& constant) {
        const onnx::NodeProto& node = graph_.node(k);
        if (node.attribute_size() != 1) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "must have exactly one attribute");
        const onnx::AttributeProto& value = node.attribute(0);
        const std::string& name = value.name();
        constant = OnnxConstant{};
        if (name == "value" && value.t().data_type() == onnx::TensorProto_DataType_BOOL) return ReadFlag(k, value.t(), constant);
        if (name == "value") return ReadOnnxTensor(value.t(), NodeText(k), constant);
        if (name == "value_float") {
            constant.values = {value.f()};
        } else if (name == "value_floats") {
            constant.dims = {value.floats_size()};
            constant.values.assign(value.floats().begin(), value.floats().end());
        } else if (name == "value_int") {
            constant.integer = true;
            constant.integers = {value.i()};
        } else if (name == "value_ints") {
            constant.integer = true;
            constant.dims = {value.ints_size()};
            constant.integers.assign(value.ints().begin(), value.ints().end());
        } else if (name == "sparse_value") {
            return NodeError(KORVID2_E_ONNX_SPARSE, k, "holds a sparse tensor, which is not supported");
        } else {
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "has a constant of kind " + Quote(name) + ", which is not supported");
        }
        for (const double v : constant.values) {
            if (!std::isfinite(v)) return NodeError(KORVID2_E_NOT_FINITE, k, "holds a value that is not finite");
        }
        return std::nullopt;
    }

    // The element type a folded node gives: its tensor's, FLOAT for
    // value_float(s), INT64 for value_int(s), else its first operand's.
    std::int32_t ConstantNodeType(const onnx::NodeProto& node) const {
        if (node.op_type() == "Constant" && node.attribute_size() == 1) {
            const onnx::AttributeProto& value = node.attribute(0);
            if (value.name() == "value") return value.t().data_type();
            return value.name().starts_with("value_int") ? onnx::TensorProto_DataType_INT64
                                                         : onnx::TensorProto_DataType_FLOAT;
        }
        const auto found = node.input_size() > 0 ? element_types_.find(node.input(0)) : element_types_.end();
        return found != element_types_.end() ? found->second : onnx::TensorProto_DataType_UNDEFINED;
    }

    // ONNX's operators take operands of one element type, so every number
    // the nodes read is of the input's type (ONNX Runtime refuses a FLOAT
    // input over DOUBLE weights, and so does this reader).
    Error CheckOneElementType() const {
        const std::int32_t type = InputOf(input_)->type().tensor_type().elem_type();
        for (const auto& [name, uses] : constant_uses_) {
            const auto found = element_types_.find(name);
            if (found == element_types_.end() || found->second == onnx::TensorProto_DataType_INT64 ||
                found->second == onnx::TensorProto_DataType_BOOL) {
                continue;
            }
            if (found->second != type) {
                return OnnxError(KORVID2_E_ONNX_ELEMENT_TYPE,
                                 "constant " + Quote(name) + " holds " + OnnxElementTypeName(found->second) +
                                     ", but the graph's input " + Quote(input_) + " is " + OnnxElementTypeName(type) +
                                     "; ONNX's operators take operands of one type: declare the input " +
                                     OnnxElementTypeName(found->second) + ", or store the constants as " +
                                     OnnxElementTypeName(type));
            }
        }
        const std::int32_t output = graph_.output(0).type().tensor_type().elem_type();
        if (output != type) {
            return OnnxError(KORVID2_E_ONNX_ELEMENT_TYPE, "the graph's output " + Quote(output_) + " is declared " +
                                                              OnnxElementTypeName(output) + ", but its input " +
                                                              Quote(input_) + " is " + OnnxElementTypeName(type));
        }
        return std::nullopt;
    }

    const onnx::ValueInfoProto* InputOf(const std::string& name) const {
        for (const onnx::ValueInfoProto& input : graph_.input()) {
            if (input.name() == name) return &input;
        }
        return nullptr;
    }

    Error FindInputAndOutput() {
        std::vector<const onnx::ValueInfoProto*> inputs;
        for (const onnx::ValueInfoProto& input : graph_.input()) {
            if (!constants_.count(input.name())) inputs.push_back(&input);
        }
        if (inputs.empty()) return OnnxError(KORVID2_E_ONNX_NOT_A_CHAIN, "the graph has no input that is not a constant");
        input_ = inputs.front()->name();
        for (std::size_t i = 1; i < inputs.size(); ++i) extra_inputs_.insert(inputs[i]->name());
        if (Error e = InputShape(*inputs.front())) return e;
        if (graph_.output_size() != 1) {
            return OnnxError(KORVID2_E_ONNX_NOT_A_CHAIN,
                             "the graph has " + std::to_string(graph_.output_size()) + " outputs; one is needed "
                             "(return one tensor from forward, such as torch.cat of the outputs along dim 1)");
        }
        output_ = graph_.output(0).name();
        if (Error e = CheckElementType(graph_.output(0), "the graph's output")) return e;
        return CheckOneElementType();
    }

    Error CheckElementType(const onnx::ValueInfoProto& value, const std::string& what) const {
        const onnx::TypeProto& type = value.type();
        if (!type.has_tensor_type()) return OnnxError(KORVID2_E_ONNX_ELEMENT_TYPE, what + " " + Quote(value.name()) + " is not a tensor");
        const std::int32_t element = type.tensor_type().elem_type();
        if (element != onnx::TensorProto_DataType_FLOAT && element != onnx::TensorProto_DataType_DOUBLE) {
            return OnnxError(KORVID2_E_ONNX_ELEMENT_TYPE, what + " " + Quote(value.name()) + " holds " +
                                                            OnnxElementTypeName(element) +
                                                            "; only FLOAT and DOUBLE are read");
        }
        return std::nullopt;
    }

    Error InputShape(const onnx::ValueInfoProto& input) {
        const std::string what = "the graph's input " + Quote(input.name());
        if (Error e = CheckElementType(input, "the graph's input")) return e;
        const onnx::TypeProto_Tensor& tensor = input.type().tensor_type();
        if (!tensor.has_shape() || tensor.shape().dim_size() == 0) {
            return OnnxError(KORVID2_E_ONNX_SHAPE, what + " has no shape; a vector of fixed size is needed");
        }
        const auto& dims = tensor.shape().dim();
        shape_.batch = dims.size() >= 2;
        for (int i = 0; i < dims.size(); ++i) {
            const onnx::TensorShapeProto_Dimension& dim = dims.Get(i);
            const bool fixed = dim.has_dim_value();
            if (i == 0 && shape_.batch) {
                // Every operator read treats the rows apart, so a batch of
                // any size is fired one row at a time.
                if (fixed && dim.dim_value() < 1) {
                    return OnnxError(KORVID2_E_ONNX_BATCH, what + " has a batch of " + std::to_string(dim.dim_value()) +
                                                               " rows; export with dynamic_axes={" +
                                                               Quote(input.name()) + ": {0: 'batch'}}");
                }
                shape_.fixed_batch = fixed ? dim.dim_value() : 0;
                continue;
            }
            if (!fixed || dim.dim_value() < 1) {
                return OnnxError(KORVID2_E_ONNX_SHAPE, what + ": dim " + std::to_string(i) +
                                                           " must be a fixed size of at least 1");
            }
            if (dim.dim_value() > static_cast<std::int64_t>(kMaxInputs)) {
                return OnnxError(KORVID2_E_TOO_BIG, what + " has more than " + std::to_string(kMaxInputs) + " values");
            }
            shape_.features.push_back(dim.dim_value());
            if (shape_.Count() > kMaxInputs) {
                return OnnxError(KORVID2_E_TOO_BIG, what + " has more than " + std::to_string(kMaxInputs) + " values");
            }
        }
        return std::nullopt;
    }

    Error CheckAllVisited() const {
        for (int k = 0; k < graph_.node_size(); ++k) {
            const auto i = static_cast<std::size_t>(k);
            if (!folded_[i] && !visited_[i]) {
                return NodeError(KORVID2_E_ONNX_NOT_A_CHAIN, k, "is not on the chain from the graph's input to its output");
            }
        }
        if (!extra_inputs_.empty()) {
            return OnnxError(KORVID2_E_ONNX_NOT_A_CHAIN, "the graph has a second input " +
                                                             Quote(*extra_inputs_.begin()) + "; one input is needed "
                                                             "(take one tensor in forward and split it there, or "
                                                             "concatenate the inputs before exporting)");
        }
        return std::nullopt;
    }

    // ---- the walk along the chain ------------------------------------------------------------

    std::vector<int> ReadersOf(const std::string& value) const {
        const auto found = consumers_.find(value);
        return found == consumers_.end() ? std::vector<int>{} : found->second;
    }

    Error Walk() {
        current_ = input_;
        for (;;) {
            const std::vector<int> readers = ReadersOf(current_);
            if (current_ == output_) {
                if (!readers.empty()) {
                    return NodeError(KORVID2_E_ONNX_NOT_A_CHAIN, readers.front(),
                                     "reads the graph's output " + Quote(output_) + "; the output must end the chain");
                }
                return std::nullopt;
            }
            if (readers.empty()) {
                return OnnxError(KORVID2_E_ONNX_NOT_A_CHAIN,
                                 "the value " + Quote(current_) + " is read by no node and is not the graph's output");
            }
            for (const int k : readers) {
                if (visited_[static_cast<std::size_t>(k)]) {
                    return NodeError(KORVID2_E_ONNX_MALFORMED, k, "is reached twice: the graph has a cycle");
                }
            }
            if (Error e = readers.size() >= 2 ? Branch(readers) : Step(readers.front())) return e;
        }
    }

    // Checks the node's attributes against those it may have and marks it
    // visited; the chain moves on to its output.
    Error Enter(int k) {
        const onnx::NodeProto& node = graph_.node(k);
        const OperatorAttributes* known = KnownOperator(node.op_type());
        if (known == nullptr) {
            return NodeError(KORVID2_E_ONNX_OPERATOR, k, "operator " + Quote(node.op_type()) + " is not supported; " +
                                                         SupportedOperators());
        }
        for (const onnx::AttributeProto& attribute : node.attribute()) {
            if (std::find(known->names.begin(), known->names.end(), attribute.name()) == known->names.end()) {
                return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "attribute " + Quote(attribute.name()) + " is not supported");
            }
        }
        for (int i = 1; i < node.output_size(); ++i) {
            if (!node.output(i).empty() && node.op_type() != "Dropout") {  // Dropout's mask: see Dropout
                return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "has more outputs than the one the chain uses");
            }
        }
        visited_[static_cast<std::size_t>(k)] = true;
        current_ = node.output(0);
        return std::nullopt;
    }

    Error Step(int k) {
        const std::string op = graph_.node(k).op_type();
        // Check the operands while current_ still names the node's input.
        const std::string input = current_;
        if (Error e = Enter(k)) return e;
        if (op == "Gemm") return Gemm(k, input);
        if (op == "MatMul") return MatMul(k, input);
        if (op == "Add") return Add(k, input);
        if (op == "BatchNormalization") return BatchNormalization(k, input);
        if (op == "Flatten") return Flatten(k, input);
        if (op == "Reshape") return Reshape(k, input);
        if (op == "Identity") return OnlyOperand(k, input);
        if (op == "Dropout") return Dropout(k, input);
        if (op == "Max") return MaxAsRelu(k, input);
        if (op == "Sum") return Add(k, input);
        if (op == "Unsqueeze" || op == "Squeeze") return SqueezeOrUnsqueeze(k, input, op == "Unsqueeze");
        if (std::optional<Match> match = op == "Mul" ? MatchSoftplusBeta(k, input) : std::nullopt) return TakeMatch(*match);
        if (op == "Sub" || op == "Mul" || op == "Div") return Scaling(k, input);
        if (op == "PRelu") return Prelu(k, input);
        if (op == "LayerNormalization") return LayerNormalization(k, input);
        return ElementwiseOrLayerWide(k, input, op);
    }

    // ---- operands and attributes -------------------------------------------------------------

    // The node reads `input` as operand 0 and nothing else that is computed.
    Error OnlyOperand(int k, const std::string& input) const {
        const onnx::NodeProto& node = graph_.node(k);
        if (node.input_size() < 1 || node.input(0) != input) {
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "must read " + Quote(input) + " as its first operand");
        }
        return std::nullopt;
    }

    // Operand i as a constant (null when absent or empty and `optional`).
    Error ConstantOperand(int k, int i, bool optional, const OnnxConstant*& constant) const {
        const onnx::NodeProto& node = graph_.node(k);
        constant = nullptr;
        if (i >= node.input_size() || node.input(i).empty()) {
            if (optional) return std::nullopt;
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "lacks its operand " + std::to_string(i));
        }
        const std::string& name = node.input(i);
        const auto found = constants_.find(name);
        if (found != constants_.end()) {
            constant = &found->second;
            if (constant->integer) {
                return NodeError(KORVID2_E_ONNX_ELEMENT_TYPE, k, "operand " + Quote(name) + " holds INT64 values");
            }
            return std::nullopt;
        }
        if (extra_inputs_.count(name)) {
            return NodeError(KORVID2_E_ONNX_WEIGHTS_AS_INPUTS, k,
                             "operand " + Quote(name) + " is a graph input, not stored in the file: the model was "
                             "saved without its weights (export_params=False)");
        }
        return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "operand " + Quote(name) + " must be a constant");
    }

    Error IntAttribute(int k, std::string_view name, std::int64_t fallback, std::int64_t& value) const {
        value = fallback;
        const onnx::AttributeProto* attribute = FindAttribute(graph_.node(k), name);
        if (attribute == nullptr) return std::nullopt;
        if (attribute->type() != onnx::AttributeProto_AttributeType_INT) {
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "attribute " + Quote(std::string(name)) + " must be an integer");
        }
        value = attribute->i();
        return std::nullopt;
    }

    Error FloatAttribute(int k, std::string_view name, double fallback, double& value) const {
        value = fallback;
        const onnx::AttributeProto* attribute = FindAttribute(graph_.node(k), name);
        if (attribute == nullptr) return std::nullopt;
        if (attribute->type() != onnx::AttributeProto_AttributeType_FLOAT || !std::isfinite(attribute->f())) {
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "attribute " + Quote(std::string(name)) + " must be a finite float");
        }
        value = attribute->f();
        return std::nullopt;
    }

    // A constant that broadcasts per value of one sample: one value, or one
    // per value, with leading dims of 1.
    Error PerValue(int k, const OnnxConstant& constant, std::size_t count, std::vector<double>& values) const {
        std::size_t leading_ones = 0;
        while (leading_ones < constant.dims.size() && constant.dims[leading_ones] == 1) ++leading_ones;
        const bool scalar = constant.values.size() == 1;
        const bool matches = constant.values.size() == count && constant.dims.size() - leading_ones <= 1 &&
                             constant.dims.size() <= shape_.Rank();
        if (!scalar && !matches) {
            std::string dims = "[";
            for (const std::int64_t d : constant.dims) dims += (dims.size() > 1 ? ", " : "") + std::to_string(d);
            dims += "]";
            if (constant.values.size() == count) {
                return NodeError(KORVID2_E_ONNX_SHAPE, k, "a constant of shape " + dims + " does not broadcast one "
                                 "value to each of the " + std::to_string(count) + " values of " + ShapeText() +
                                 " (its dims do not line up with the sample's); give it the shape [" +
                                 std::to_string(count) + "]");
            }
            return NodeError(KORVID2_E_ONNX_SHAPE, k, "a constant of " + std::to_string(constant.values.size()) +
                                                          " values (shape " + dims + ") does not fit " +
                                                          std::to_string(count) + " values; 1 or " +
                                                          std::to_string(count) + " are needed");
        }
        values.assign(count, constant.values.front());
        if (!scalar) values = constant.values;
        return std::nullopt;
    }

    // ---- layers ------------------------------------------------------------------------------

    struct LayerRef {
        Layer* layer = nullptr;
        Error error;
    };

    // The last layer if nothing has been applied after its weights yet;
    // otherwise a new layer that passes its inputs through (weights of 1
    // and 0, exact), for an activation, a bias or a normalisation.
    LayerRef OpenLayer(int k) {
        if (layer_open_) return {&net_.layers.back(), std::nullopt};
        const std::size_t n = shape_.Count();
        if (Error e = CheckRoom(k, n, n)) return {nullptr, e};
        // Its n * n weights come from no bytes of the file: capped, so that
        // a small file cannot make the reader allocate much.
        if (n * n > kMaxPassThroughWeights - pass_through_weights_) {
            const std::string what = "a layer passing " + std::to_string(n) + " values through would take the "
                                     "pass-through weights beyond " + std::to_string(kMaxPassThroughWeights);
            return {nullptr, k == kNoNode ? OnnxError(KORVID2_E_TOO_BIG, what) : NodeError(KORVID2_E_TOO_BIG, k, what)};
        }
        pass_through_weights_ += n * n;
        Layer layer;
        layer.size = n;
        layer.inputs = n;
        layer.weights.assign(n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i) layer.weights[i * n + i] = 1.0;
        layer.biases.assign(n, 0.0);
        parameters_ += n * (n + 1);
        net_.layers.push_back(std::move(layer));
        layer_open_ = true;
        return {&net_.layers.back(), std::nullopt};
    }

    Error CheckRoom(int k, std::size_t size, std::size_t inputs) const {
        auto fail = [&](const std::string& what) {
            return k == kNoNode ? OnnxError(KORVID2_E_TOO_BIG, what) : NodeError(KORVID2_E_TOO_BIG, k, what);
        };
        if (net_.layers.size() >= kMaxLayers) return fail("more than " + std::to_string(kMaxLayers) + " layers");
        if (size > kMaxLayerSize) return fail("a layer of more than " + std::to_string(kMaxLayerSize) + " neurons");
        if (inputs != 0 && size > (kMaxParameters - parameters_) / (inputs + 1)) {
            return fail("more than " + std::to_string(kMaxParameters) + " weights and biases");
        }
        return std::nullopt;
    }

    Error PushLayer(int k, std::size_t size, std::size_t inputs, std::vector<double> weights, std::vector<double> biases) {
        if (Error e = CheckRoom(k, size, inputs)) return e;
        Layer layer;
        layer.size = size;
        layer.inputs = inputs;
        layer.weights = std::move(weights);
        layer.biases = std::move(biases);
        parameters_ += size * (inputs + 1);
        net_.layers.push_back(std::move(layer));
        layer_open_ = true;
        // A matrix product replaces the last dim and keeps the others (the
        // dims of 1 of a [batch, 1, n] sample), which later axes count on.
        shape_.features.back() = static_cast<std::int64_t>(size);
        return std::nullopt;
    }

    Error NeedVector(int k) const {
        if (!shape_.IsVector()) {
            return NodeError(KORVID2_E_ONNX_SHAPE, k, "works on a vector, but each sample here has " +
                                                          std::to_string(shape_.features.size()) + " dims");
        }
        return std::nullopt;
    }

    // ---- the operators -----------------------------------------------------------------------

    Error Gemm(int k, const std::string& input) {
        if (Error e = OnlyOperand(k, input)) return e;
        std::int64_t trans_a = 0, trans_b = 0;
        double alpha = 1.0, beta = 1.0;
        if (Error e = IntAttribute(k, "transA", 0, trans_a)) return e;
        if (Error e = IntAttribute(k, "transB", 0, trans_b)) return e;
        if (Error e = FloatAttribute(k, "alpha", 1.0, alpha)) return e;
        if (Error e = FloatAttribute(k, "beta", 1.0, beta)) return e;
        if (trans_a != 0) {
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "transA must be 0: with transA 1 each column of the input is "
                             "a sample; give the input one row per sample ([batch, n]) and multiply by the weights "
                             "after it (torch.nn.Linear)");
        }
        if (trans_b != 0 && trans_b != 1) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "transB must be 0 or 1");
        if (!shape_.batch || shape_.features.size() != 1) {
            return NodeError(KORVID2_E_ONNX_SHAPE, k, "needs a matrix of one row per sample");
        }
        const OnnxConstant* b = nullptr;
        const OnnxConstant* c = nullptr;
        if (Error e = ConstantOperand(k, 1, false, b)) return e;
        if (Error e = ConstantOperand(k, 2, true, c)) return e;
        return Dense(k, *b, trans_b == 1, alpha, c, beta);
    }

    Error MatMul(int k, const std::string& input) {
        const onnx::NodeProto& node = graph_.node(k);
        if (node.input_size() == 2 && node.input(1) == input && constants_.count(node.input(0))) {
            return NodeError(KORVID2_E_ONNX_SHAPE, k, "multiplies the weights by the value (W @ x), which makes each "
                             "column a sample; give the input one row per sample ([batch, n]) and write x @ W.T "
                             "(torch.nn.Linear)");
        }
        if (Error e = OnlyOperand(k, input)) return e;
        if (Error e = NeedVector(k)) return e;
        const OnnxConstant* b = nullptr;
        if (Error e = ConstantOperand(k, 1, false, b)) return e;
        if (graph_.node(k).input_size() != 2) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "must have two operands");
        return Dense(k, *b, false, 1.0, nullptr, 1.0);
    }

    // A layer from a weight matrix, [inputs, size] ([size, inputs] when
    // transposed), scaled by alpha, and an optional bias scaled by beta.
    Error Dense(int k, const OnnxConstant& w, bool transposed, double alpha, const OnnxConstant* c, double beta) {
        if (w.dims.size() != 2) return NodeError(KORVID2_E_ONNX_SHAPE, k, "the weights must be a matrix");
        const auto rows = static_cast<std::size_t>(w.dims[0]);
        const auto columns = static_cast<std::size_t>(w.dims[1]);
        const std::size_t inputs = transposed ? columns : rows;
        const std::size_t size = transposed ? rows : columns;
        if (inputs != shape_.Count()) {
            return NodeError(KORVID2_E_ONNX_SHAPE, k, "weights for " + std::to_string(inputs) + " values, but " +
                                                          std::to_string(shape_.Count()) + " come in");
        }
        if (size == 0) return NodeError(KORVID2_E_ONNX_SHAPE, k, "weights for a layer of no neurons");
        if (Error e = CheckRoom(k, size, inputs)) return e;
        std::vector<double> weights;
        const std::string& name = graph_.node(k).input(1);
        if (transposed && alpha == 1.0 && constant_uses_[name] == 1) {
            // Already [size, inputs] and read by this node alone: taken as it is.
            weights = std::move(constants_.at(name).values);
        } else {
            weights.resize(size * inputs);
            for (std::size_t o = 0; o < size; ++o) {
                for (std::size_t i = 0; i < inputs; ++i) {
                    const double v = transposed ? w.values[o * inputs + i] : w.values[i * size + o];
                    weights[o * inputs + i] = alpha == 1.0 ? v : alpha * v;
                }
            }
        }
        std::vector<double> biases(size, 0.0);
        if (c != nullptr) {
            Shape out = shape_;
            out.features = {static_cast<std::int64_t>(size)};
            std::swap(out, shape_);
            Error e = PerValue(k, *c, size, biases);
            std::swap(out, shape_);
            if (e) return e;
            if (beta != 1.0) {
                for (double& bias : biases) bias *= beta;
            }
        }
        return PushLayer(k, size, inputs, std::move(weights), std::move(biases));
    }

    Error Add(int k, const std::string& input) {
        const onnx::NodeProto& node = graph_.node(k);
        if (node.input_size() != 2) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "must have two operands");
        const int other = node.input(0) == input ? 1 : 0;
        if (node.input(other) == input) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "adds a value to itself");
        const OnnxConstant* c = nullptr;
        if (Error e = ConstantOperand(k, other, false, c)) return e;
        std::vector<double> bias;
        if (Error e = PerValue(k, *c, shape_.Count(), bias)) return e;
        LayerRef open = OpenLayer(k);
        if (open.error) return open.error;
        for (std::size_t i = 0; i < bias.size(); ++i) open.layer->biases[i] += bias[i];
        return std::nullopt;
    }

    // Folded into the layer before it: (w x + b - mean) * s + B with
    // s = scale / sqrt(var + epsilon).
    Error BatchNormalization(int k, const std::string& input) {
        if (Error e = OnlyOperand(k, input)) return e;
        if (Error e = NeedVector(k)) return e;
        std::int64_t training = 0, spatial = 1;
        double epsilon = 1e-5, momentum = 0.9;
        if (Error e = IntAttribute(k, "training_mode", 0, training)) return e;
        if (Error e = IntAttribute(k, "spatial", 1, spatial)) return e;
        if (Error e = FloatAttribute(k, "epsilon", 1e-5, epsilon)) return e;
        if (Error e = FloatAttribute(k, "momentum", 0.9, momentum)) return e;
        if (training != 0) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "training_mode must be 0");
        if (spatial != 1) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "spatial must be 1");
        const std::size_t n = shape_.Count();
        std::vector<double> p[4];  // scale, B, mean, var
        for (int i = 0; i < 4; ++i) {
            const OnnxConstant* c = nullptr;
            if (Error e = ConstantOperand(k, i + 1, false, c)) return e;
            if (c->values.size() != n) {
                return NodeError(KORVID2_E_ONNX_SHAPE, k, "operand " + std::to_string(i + 1) + " must hold " +
                                                              std::to_string(n) + " values");
            }
            p[i] = c->values;
        }
        std::vector<double> s(n);
        for (std::size_t j = 0; j < n; ++j) {
            const double variance = p[3][j] + epsilon;
            if (!(variance > 0.0)) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "variance plus epsilon must be positive");
            s[j] = p[0][j] / std::sqrt(variance);
        }
        LayerRef open = OpenLayer(k);
        if (open.error) return open.error;
        Layer& layer = *open.layer;
        for (std::size_t j = 0; j < n; ++j) {
            for (std::size_t i = 0; i < layer.inputs; ++i) layer.weights[j * layer.inputs + i] *= s[j];
            layer.biases[j] = (layer.biases[j] - p[2][j]) * s[j] + p[1][j];
        }
        return std::nullopt;
    }

    Error Flatten(int k, const std::string& input) {
        if (Error e = OnlyOperand(k, input)) return e;
        std::int64_t axis = 1;
        if (Error e = IntAttribute(k, "axis", 1, axis)) return e;
        const auto rank = static_cast<std::int64_t>(shape_.Rank());
        if (axis < 0) axis += rank;
        if (!shape_.batch || axis != 1) {
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "only a flatten that keeps the batch (axis 1) is supported");
        }
        shape_.features = {static_cast<std::int64_t>(shape_.Count())};
        return std::nullopt;
    }

    Error Reshape(int k, const std::string& input) {
        if (Error e = OnlyOperand(k, input)) return e;
        const onnx::NodeProto& node = graph_.node(k);
        std::int64_t allow_zero = 0;
        if (Error e = IntAttribute(k, "allowzero", 0, allow_zero)) return e;
        if (node.input_size() != 2 || node.input(1).empty()) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "needs a shape");
        const auto found = constants_.find(node.input(1));
        if (found == constants_.end() || !found->second.integer || found->second.dims.size() != 1) {
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "the shape must be a constant vector of INT64");
        }
        return ReshapeTo(k, found->second.integers, allow_zero != 0);
    }

    // Reshape to `target` (0 copies the dim, unless allow_zero; -1 is inferred).
    Error ReshapeTo(int k, std::vector<std::int64_t> target, bool allow_zero) {
        std::vector<std::int64_t> dims = shape_.features;
        if (shape_.batch) dims.insert(dims.begin(), 1);
        auto refuse = [&] {
            return NodeError(KORVID2_E_ONNX_SHAPE, k, "only a reshape that keeps the batch and the number of values "
                                                      "of each sample is supported");
        };
        if (target.size() < (shape_.batch ? 2u : 1u) || target.size() > 8) return refuse();
        int inferred = -1;
        std::size_t known = 1;
        for (std::size_t i = 0; i < target.size(); ++i) {
            std::int64_t& d = target[i];
            if (d == 0 && !allow_zero) {
                if (i >= dims.size()) return refuse();
                d = dims[i];
            }
            if (d == -1 && inferred < 0) {
                inferred = static_cast<int>(i);
                continue;
            }
            if (d < 1 || (d > static_cast<std::int64_t>(kMaxLayerSize) && !(shape_.batch && i == 0))) return refuse();
            if (!(shape_.batch && i == 0)) known *= static_cast<std::size_t>(d);
        }
        const bool keeps_batch = target[0] == 1 || (shape_.fixed_batch != 0 && target[0] == shape_.fixed_batch);
        if (shape_.batch && !keeps_batch && inferred != 0) return refuse();
        if (inferred > 0) {
            if (known == 0 || shape_.Count() % known != 0) return refuse();
            target[static_cast<std::size_t>(inferred)] = static_cast<std::int64_t>(shape_.Count() / known);
            known *= static_cast<std::size_t>(target[static_cast<std::size_t>(inferred)]);
        }
        if (known != shape_.Count()) return refuse();
        shape_.features.assign(target.begin() + (shape_.batch ? 1 : 0), target.end());
        return std::nullopt;
    }

    Error ElementwiseOrLayerWide(int k, const std::string& input, const std::string& op) {
        if (Error e = OnlyOperand(k, input)) return e;
        const onnx::NodeProto& node = graph_.node(k);
        ActivationParameters p;
        Activation activation = Activation::Linear;
        int operands = 1;
        if (op == "Relu") {
            activation = Activation::Relu;
        } else if (op == "Sigmoid") {
            activation = Activation::Logistic;
        } else if (op == "Tanh") {
            activation = Activation::Tanh;
        } else if (op == "Softplus") {
            activation = Activation::Softplus;
        } else if (op == "LeakyRelu") {
            activation = Activation::LeakyRelu;
            if (Error e = FloatAttribute(k, "alpha", 0.01f, p.a)) return e;
        } else if (op == "Elu") {
            activation = Activation::Elu;
            if (Error e = FloatAttribute(k, "alpha", 1.0, p.a)) return e;
        } else if (op == "Selu") {
            activation = Activation::Selu;
            if (Error e = FloatAttribute(k, "alpha", 1.67326319217681884765625f, p.a)) return e;
            if (Error e = FloatAttribute(k, "gamma", 1.05070102214813232421875f, p.b)) return e;
        } else if (op == "Gelu") {
            const onnx::AttributeProto* approximate = FindAttribute(node, "approximate");
            const std::string form = approximate != nullptr ? approximate->s() : "none";
            if (form != "none" && form != "tanh") {
                return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "approximate must be \"none\" or \"tanh\"");
            }
            activation = form == "none" ? Activation::Gelu : Activation::GeluTanh;
            if (form == "tanh") p = {0.044715, std::sqrt(2.0 / std::numbers::pi)};
        } else if (op == "HardSigmoid" || op == "HardSwish") {
            activation = op == "HardSigmoid" ? Activation::HardSigmoid : Activation::HardSwish;
            p = {1.0 / 6.0, 0.5};  // HardSwish's, fixed
            if (op == "HardSigmoid") {
                if (Error e = FloatAttribute(k, "alpha", 0.2f, p.a)) return e;
                if (Error e = FloatAttribute(k, "beta", 0.5f, p.b)) return e;
            }
        } else if (op == "Celu") {
            activation = Activation::Celu;
            if (Error e = FloatAttribute(k, "alpha", 1.0, p.a)) return e;
            if (!(p.a > 0.0)) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "alpha must be above 0");
        } else if (op == "Softsign") {
            activation = Activation::Softsign;
        } else if (op == "Mish") {
            activation = Activation::Mish;
        } else if (op == "Clip") {
            activation = Activation::Clip;
            operands = 3;
            if (Error e = ClipBounds(k, p)) return e;
        } else if (op == "Softmax" || op == "LogSoftmax") {
            activation = op == "Softmax" ? Activation::Softmax : Activation::LogSoftmax;
            if (Error e = LastAxis(k)) return e;
        } else {
            return NodeError(KORVID2_E_ONNX_OPERATOR, k, "operator " + Quote(op) + " is supported only as part of " +
                                                         std::string(kPatternsText));
        }
        if (node.input_size() > operands) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "has too many operands");
        return Activate(k, activation, p);
    }

    Error Activate(int k, Activation activation, ActivationParameters p) {
        LayerRef open = OpenLayer(k);
        if (open.error) return open.error;
        open.layer->activation = activation;
        open.layer->parameters = p;
        layer_open_ = false;
        return std::nullopt;
    }

    Error ClipBounds(int k, ActivationParameters& p) {
        p.a = std::numeric_limits<double>::lowest();
        p.b = std::numeric_limits<double>::max();
        if (opset_ < 11) {
            // Attributes, defaulting to float's range; no operands beyond the input.
            if (graph_.node(k).input_size() > 1) return NodeError(KORVID2_E_ONNX_MALFORMED, k, "has more than one operand");
            if (Error e = FloatAttribute(k, "min", std::numeric_limits<float>::lowest(), p.a)) return e;
            if (Error e = FloatAttribute(k, "max", std::numeric_limits<float>::max(), p.b)) return e;
            if (p.a > p.b) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "the low bound is above the high bound");
            return std::nullopt;
        }
        for (int i = 1; i <= 2; ++i) {
            const OnnxConstant* c = nullptr;
            if (Error e = ConstantOperand(k, i, true, c)) return e;
            if (c == nullptr) continue;
            if (c->values.size() != 1) return NodeError(KORVID2_E_ONNX_SHAPE, k, "a bound must be one value");
            (i == 1 ? p.a : p.b) = c->values.front();
        }
        if (p.a > p.b) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "the low bound is above the high bound");
        return std::nullopt;
    }

    // Softmax and LogSoftmax normalise over one axis (from opset 13), or
    // over the dims from the axis on after coercing the input to a matrix
    // (before 13). The layer normalises over all of a sample's values, so
    // the file's axis must cover exactly those: every other dim of the
    // sample is 1 and the batch is not among them. Anything else is
    // refused, never computed over the wrong values.
    Error LastAxis(int k) {
        const auto rank = static_cast<std::int64_t>(shape_.Rank());
        std::int64_t axis = 0;
        if (Error e = IntAttribute(k, "axis", opset_ >= 13 ? -1 : 1, axis)) return e;
        if (axis < -rank || axis >= rank) {
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "axis " + std::to_string(axis) + " is outside the " +
                                                          std::to_string(rank) + " dims of its input");
        }
        if (axis < 0) axis += rank;
        const std::int64_t first = shape_.batch ? 1 : 0;  // the first dim of a sample
        const auto feature = [&](std::int64_t dim) { return shape_.features[static_cast<std::size_t>(dim - first)]; };
        const std::string name = graph_.node(k).op_type();
        const std::string where = "over axis " + std::to_string(axis) + " of " + ShapeText();
        if (axis < first) {
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, name + " " + where + " normalises across the batch, whose "
                             "rows must be independent; normalise over the features (dim=-1)");
        }
        std::size_t covered = 1;  // values normalised together
        if (opset_ >= 13) {
            covered = static_cast<std::size_t>(feature(axis));
        } else {
            for (std::int64_t d = axis; d < rank; ++d) covered *= static_cast<std::size_t>(feature(d));
        }
        if (covered == shape_.Count()) return std::nullopt;
        if (covered == 1) {
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, name + " " + where + " normalises each value alone (the "
                             "axis has 1 value), so every output would be " + (name == "Softmax" ? "1" : "0") +
                             "; normalise over the features (dim=-1)");
        }
        return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, name + " " + where + " normalises groups of " +
                         std::to_string(covered) + " of the sample's " + std::to_string(shape_.Count()) +
                         " values; only a normalisation over all values of a sample is supported (flatten the "
                         "sample first, or normalise over dim=-1 of a [batch, n] input)");
    }

    // "[batch, 1, 5]", "[4]"
    std::string ShapeText() const {
        std::string text = shape_.batch ? "[batch" : "[";
        for (const std::int64_t d : shape_.features) text += (text.size() > 1 ? ", " : "") + std::to_string(d);
        return text + "]";
    }

    // ---- scaling: the writer's Sub, Mul, Div and Add at either end ---------------------------

    // The node is `op`, reads `value` (first, when `value_first`) and a
    // constant, whose name goes to `constant`.
    bool ValueAndConstant(int k, std::string_view op, const std::string& value, bool value_first,
                          std::string& constant) const {
        if (!Is(k, op)) return false;
        const onnx::NodeProto& node = graph_.node(k);
        if (node.input_size() != 2 || node.attribute_size() != 0 || node.output_size() != 1) return false;
        for (int side = 0; side < 2; ++side) {
            if (node.input(side) != value || (value_first && side != 0)) continue;
            const auto found = constants_.find(node.input(1 - side));
            if (found == constants_.end() || found->second.integer) return false;
            constant = node.input(1 - side);
            return true;
        }
        return false;
    }

    const std::vector<double>& Values(const std::string& name) const { return constants_.at(name).values; }

    Error Scaling(int k, const std::string& input) {
        visited_[static_cast<std::size_t>(k)] = false;  // matched again below, as part of a whole
        current_ = input;
        const bool at_input = net_.layers.empty() && std::holds_alternative<std::monostate>(net_.input_scaling);
        if (at_input && InputScaling(k)) return std::nullopt;
        if (!at_input && OutputScaling(k)) return std::nullopt;
        if (std::optional<Error> scaled = LayerScale(k)) return *scaled;
        if (Is(k, "Div")) {
            return NodeError(KORVID2_E_ONNX_OPERATOR, k, "a Div by a constant is read on the inputs only (x / sd, "
                             "(x - mean) / sd); after a layer, write a Mul by 1 / c, which is kept as the layer's scale, "
                             "or fold the division into the layer before it (its weights and biases / c)");
        }
        return NodeError(KORVID2_E_ONNX_OPERATOR, k,
                         "operator " + Quote(graph_.node(k).op_type()) + " is supported only in the scaling of the "
                         "inputs or outputs as this runtime writes it, or as part of " + std::string(kPatternsText));
    }

    // Mul(y, c), Mul(y, c) then Add(·, d), Sub(y, d) or Sub(d, y), c and d
    // a value or one per value: kept exactly as the last layer's scale and
    // shift (y * c + d; y - d is y + -d; d - y is y * -1 + d), so that
    // affine maps such as sigmoid(x) * 2 - 1 compute as the file does. A
    // later function gets a layer of its own. Nothing when the node is not
    // one of them.
    std::optional<Error> LayerScale(int k) {
        const std::string y = current_;
        const onnx::NodeProto& node = graph_.node(k);
        std::string name;
        const bool mul = ValueAndConstant(k, "Mul", y, false, name);
        const bool sub = !mul && ValueAndConstant(k, "Sub", y, false, name);
        if (!mul && !sub) return std::nullopt;
        const std::size_t n = shape_.Count();
        std::vector<double> c;
        if (Error e = PerValue(k, constants_.at(name), n, c)) return e;
        std::vector<double> scale(n, 1.0), shift(n, 0.0);
        std::vector<int> nodes = {k};
        if (mul) {
            scale = c;
            const int add = SoleReader(Out(k));
            std::string offset;
            std::vector<double> d;
            if (add != kNoNode && ValueAndConstant(add, "Add", Out(k), false, offset) &&
                !PerValue(add, constants_.at(offset), n, d)) {
                shift = std::move(d);
                nodes.push_back(add);
            }
        } else if (node.input(0) == y) {
            for (std::size_t i = 0; i < n; ++i) shift[i] = -c[i];
        } else {
            scale.assign(n, -1.0);
            shift = c;
        }
        // The last layer, unless it has a scale already or nothing has
        // been applied to its sums yet (its function would come after).
        if (net_.layers.empty() || !net_.layers.back().scale.empty()) {
            LayerRef open = OpenLayer(k);
            if (open.error) return open.error;
        }
        for (const int m : nodes) visited_[static_cast<std::size_t>(m)] = true;
        current_ = Out(nodes.back());
        SetScale(std::move(scale), std::move(shift));
        layer_open_ = false;
        return Error{};
    }

    // Marks the run's nodes visited and moves on past them.
    void Take(std::initializer_list<int> nodes) {
        for (const int k : nodes) visited_[static_cast<std::size_t>(k)] = true;
        current_ = graph_.node(*std::prev(nodes.end())).output(0);
    }

    bool SizesFit(std::initializer_list<const std::vector<double>*> per_value, std::size_t n,
                  std::initializer_list<const std::vector<double>*> single) const {
        for (const auto* v : per_value) {
            if (v->size() != n) return false;
        }
        for (const auto* v : single) {
            if (v->size() != 1) return false;
        }
        return true;
    }

    // One value repeated n times, or n values as they are.
    static std::optional<std::vector<double>> Broadcast(const std::vector<double>& values, std::size_t n) {
        if (values.size() == n) return values;
        if (values.size() == 1) return std::vector<double>(n, values.front());
        return std::nullopt;
    }
    static bool Positive(const std::vector<double>& values) {
        return std::all_of(values.begin(), values.end(), [](double v) { return v > 0.0; });
    }

    // (x - mean) / sd, x / sd, or low + (x - min) * (high - low) / (max - min).
    bool InputScaling(int sub) {
        const std::size_t n = shape_.Count();
        std::string min, range, span, low;
        const std::string x = current_;
        if (!shape_.IsVector()) return false;
        // Div(x, sd) alone (x / 255): a mean of 0, exactly.
        if (ValueAndConstant(sub, "Div", x, true, span)) {
            std::optional<std::vector<double>> sd = Broadcast(Values(span), n);
            if (!sd || !Positive(*sd)) return false;
            net_.input_scaling = StandardScaling{std::vector<double>(n, 0.0), std::move(*sd)};
            Take({sub});
            return true;
        }
        if (!ValueAndConstant(sub, "Sub", x, true, min)) return false;
        const std::string& d = graph_.node(sub).output(0);
        const int next = SoleReader(d);
        if (ValueAndConstant(next, "Div", d, true, span)) {
            // (x - mean) / sd, each one value or one per value.
            std::optional<std::vector<double>> mean = Broadcast(Values(min), n);
            std::optional<std::vector<double>> sd = Broadcast(Values(span), n);
            if (!mean || !sd || !Positive(*sd)) return false;
            net_.input_scaling = StandardScaling{std::move(*mean), std::move(*sd)};
            Take({sub, next});
            return true;
        }
        if (!ValueAndConstant(next, "Mul", d, false, range)) return false;
        const auto r = differences_.find(range);
        if (r == differences_.end()) return false;
        const std::string high = r->second.first;
        low = r->second.second;
        const std::string& m = graph_.node(next).output(0);
        const int div = SoleReader(m);
        if (!ValueAndConstant(div, "Div", m, true, span)) return false;
        const auto s = differences_.find(span);
        if (s == differences_.end() || s->second.second != min) return false;
        const std::string max = s->second.first;
        const std::string& q = graph_.node(div).output(0);
        const int add = SoleReader(q);
        std::string low_again;
        if (!ValueAndConstant(add, "Add", q, false, low_again) || low_again != low) return false;
        if (!SizesFit({&Values(min), &Values(max)}, n, {&Values(low), &Values(high)})) return false;
        net_.input_scaling = MinMaxScaling{Values(low).front(), Values(high).front(), Values(min), Values(max)};
        Take({sub, next, div, add});
        return true;
    }

    // y * sd + mean, or min + (y - low) * (max - min) / (high - low); the
    // graph's output must follow.
    bool OutputScaling(int first) {
        const std::size_t n = shape_.Count();
        std::string a, b;
        const std::string y = current_;
        if (ValueAndConstant(first, "Mul", y, false, a)) {
            const std::string& m = graph_.node(first).output(0);
            const int add = SoleReader(m);
            if (!ValueAndConstant(add, "Add", m, false, b) || graph_.node(add).output(0) != output_) return false;
            if (!SizesFit({&Values(a), &Values(b)}, n, {})) return false;
            // A deviation is above 0; any other factor is the last layer's scale (LayerScale).
            if (!std::all_of(Values(a).begin(), Values(a).end(), [](double sd) { return sd > 0.0; })) return false;
            net_.output_scaling = StandardScaling{Values(b), Values(a)};
            Take({first, add});
            return true;
        }
        std::string low, span, range, min;
        if (!ValueAndConstant(first, "Sub", y, true, low)) return false;
        const std::string& d = graph_.node(first).output(0);
        const int mul = SoleReader(d);
        if (!ValueAndConstant(mul, "Mul", d, false, span)) return false;
        const auto s = differences_.find(span);
        if (s == differences_.end()) return false;
        const std::string max = s->second.first;
        min = s->second.second;
        const std::string& m = graph_.node(mul).output(0);
        const int div = SoleReader(m);
        if (!ValueAndConstant(div, "Div", m, true, range)) return false;
        const auto r = differences_.find(range);
        if (r == differences_.end() || r->second.second != low) return false;
        const std::string high = r->second.first;
        const std::string& q = graph_.node(div).output(0);
        const int add = SoleReader(q);
        std::string min_again;
        if (!ValueAndConstant(add, "Add", q, false, min_again) || min_again != min) return false;
        if (graph_.node(add).output(0) != output_) return false;
        if (!SizesFit({&Values(min), &Values(max)}, n, {&Values(low), &Values(high)})) return false;
        net_.output_scaling = MinMaxScaling{Values(low).front(), Values(high).front(), Values(min), Values(max)};
        Take({first, mul, div, add});
        return true;
    }

    // ---- GELU: Div(x, sqrt 2), Erf, Add 1, Mul x, Mul 0.5 -------------------------------------

    // The single reader of `value`, or kNoNode.
    int SoleReader(const std::string& value) const {
        const std::vector<int> readers = ReadersOf(value);
        return readers.size() == 1 ? readers.front() : kNoNode;
    }

    bool Is(int k, std::string_view op) const { return k != kNoNode && graph_.node(k).op_type() == op; }

    // The node reads `value` and a constant of one value, in either order;
    // the constant through `constant`.
    bool ReadsWithScalar(int k, const std::string& value, double& constant, bool value_first_only) const {
        const onnx::NodeProto& node = graph_.node(k);
        if (node.input_size() != 2 || node.output_size() != 1 || node.attribute_size() != 0) return false;
        for (int side = 0; side < 2; ++side) {
            if (node.input(side) != value || (value_first_only && side != 0)) continue;
            const auto found = constants_.find(node.input(1 - side));
            if (found == constants_.end() || found->second.integer || found->second.values.size() != 1) return false;
            constant = found->second.values.front();
            return true;
        }
        return false;
    }

    // ---- the operators that only pass values on -----------------------------------------------

    // Dropout passes its input in inference; a model exported in training
    // mode (training_mode true) would drop values at random.
    Error Dropout(int k, const std::string& input) {
        if (Error e = OnlyOperand(k, input)) return e;
        const onnx::NodeProto& node = graph_.node(k);
        if (node.input_size() >= 3 && !node.input(2).empty()) {
            const auto found = constants_.find(node.input(2));
            const bool training = found == constants_.end() || found->second.Count() != 1 ||
                                  (found->second.integer ? found->second.integers[0] : found->second.values[0]) != 0;
            if (training) {
                return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "drops values in training mode; export the model in "
                                 "inference mode (model.eval(), training=torch.onnx.TrainingMode.EVAL)");
            }
        }
        if (node.output_size() == 2 && !node.output(1).empty() && !ReadersOf(node.output(1)).empty()) {
            return NodeError(KORVID2_E_ONNX_NOT_A_CHAIN, k, "its mask is read by another node");
        }
        return std::nullopt;
    }

    // Max(x, 0) is ReLU.
    Error MaxAsRelu(int k, const std::string& input) {
        double c = 1.0;
        if (!ReadsWithScalar(k, input, c, false) || c != 0.0) {
            return NodeError(KORVID2_E_ONNX_OPERATOR, k, "operator \"Max\" is supported only with a constant 0, "
                             "as ReLU");
        }
        return Activate(k, Activation::Relu, {});
    }

    // Dims of 1 put in or taken out, never the batch's.
    Error SqueezeOrUnsqueeze(int k, const std::string& input, bool unsqueeze) {
        if (Error e = OnlyOperand(k, input)) return e;
        const onnx::NodeProto& node = graph_.node(k);
        std::vector<std::int64_t> axes;
        if (const onnx::AttributeProto* attribute = FindAttribute(node, "axes")) {
            axes.assign(attribute->ints().begin(), attribute->ints().end());
        } else if (node.input_size() == 2 && !node.input(1).empty()) {
            const auto found = constants_.find(node.input(1));
            if (found == constants_.end() || !found->second.integer) {
                return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "the axes must be a constant of INT64");
            }
            axes = found->second.integers;
        }
        const std::int64_t first = shape_.batch ? 1 : 0;
        const auto refuse = [&] {
            return NodeError(KORVID2_E_ONNX_SHAPE, k, std::string(unsqueeze ? "only dims of 1 after the batch can be "
                             "put in" : "only dims of 1 after the batch can be taken out") + " (of " + ShapeText() +
                             "); name the axes");
        };
        if (axes.empty()) return refuse();
        std::vector<std::int64_t> dims = shape_.features;
        dims.insert(dims.begin(), first, 0);  // the batch's place
        const auto rank = static_cast<std::int64_t>(dims.size() + (unsqueeze ? axes.size() : 0));
        for (std::int64_t& axis : axes) {
            if (axis < -rank || axis >= rank) return refuse();
            if (axis < 0) axis += rank;
            if (axis < first) return refuse();
        }
        std::sort(axes.begin(), axes.end());
        if (std::adjacent_find(axes.begin(), axes.end()) != axes.end()) return refuse();
        if (unsqueeze) {
            for (const std::int64_t axis : axes) dims.insert(dims.begin() + axis, 1);
        } else {
            for (auto axis = axes.rbegin(); axis != axes.rend(); ++axis) {
                if (*axis >= static_cast<std::int64_t>(dims.size()) || dims[static_cast<std::size_t>(*axis)] != 1) {
                    return refuse();
                }
                dims.erase(dims.begin() + *axis);
            }
        }
        if (dims.size() == static_cast<std::size_t>(first) || dims.size() > 8) return refuse();
        shape_.features.assign(dims.begin() + first, dims.end());
        return std::nullopt;
    }

    // Shape(x), Gather 0, Unsqueeze 0, Concat with constant dims, and
    // Reshape(x, that): PyTorch's x.view(x.size(0), ...) of a dynamic batch.
    std::optional<std::vector<std::int64_t>> BatchView(const std::string& x, const std::vector<int>& readers,
                                                       int& reshape, std::vector<int>& nodes) const {
        if (readers.size() != 2) return std::nullopt;
        const int shape = Is(readers[0], "Shape") ? readers[0] : readers[1];
        reshape = OtherOf(readers, shape);
        if (!Is(shape, "Shape") || graph_.node(shape).attribute_size() != 0 || !Is(reshape, "Reshape")) return std::nullopt;
        const int gather = SoleReader(Out(shape));
        const auto integer_constant = [&](const std::string& name) -> const OnnxConstant* {
            const auto found = constants_.find(name);
            return found != constants_.end() && found->second.integer ? &found->second : nullptr;
        };
        if (!Is(gather, "Gather") || graph_.node(gather).input_size() != 2 || graph_.node(gather).input(0) != Out(shape)) {
            return std::nullopt;
        }
        std::int64_t axis = 0;
        const OnnxConstant* index = integer_constant(graph_.node(gather).input(1));
        if (IntAttribute(gather, "axis", 0, axis) || axis != 0 || index == nullptr || index->Count() != 1 ||
            index->integers[0] != 0 || !index->dims.empty()) {
            return std::nullopt;
        }
        const int unsqueeze = SoleReader(Out(gather));
        if (!Is(unsqueeze, "Unsqueeze") || graph_.node(unsqueeze).input(0) != Out(gather)) return std::nullopt;
        const int concat = SoleReader(Out(unsqueeze));
        if (!Is(concat, "Concat") || IntAttribute(concat, "axis", 0, axis) || axis != 0) return std::nullopt;
        const onnx::NodeProto& parts = graph_.node(concat);
        if (parts.input_size() < 2 || parts.input(0) != Out(unsqueeze)) return std::nullopt;
        std::vector<std::int64_t> target = {1};  // the batch, a row at a time
        for (int i = 1; i < parts.input_size(); ++i) {
            const OnnxConstant* dims = integer_constant(parts.input(i));
            if (dims == nullptr) return std::nullopt;
            target.insert(target.end(), dims->integers.begin(), dims->integers.end());
        }
        const onnx::NodeProto& node = graph_.node(reshape);
        if (node.input_size() != 2 || node.input(0) != x || node.input(1) != Out(concat)) return std::nullopt;
        nodes = {shape, gather, unsqueeze, concat, reshape};
        return target;
    }

    // ---- functions written as several nodes -----------------------------------------------------

    struct Match {
        std::vector<int> nodes;  // the whole pattern; the last gives its value
        Activation activation = Activation::Linear;
        ActivationParameters parameters;
    };

    const std::string& Out(int k) const { return graph_.node(k).output(0); }

    bool Plain(int k, std::string_view op, int operands) const {
        if (!Is(k, op)) return false;
        const onnx::NodeProto& node = graph_.node(k);
        return node.input_size() == operands && node.output_size() == 1 && node.attribute_size() == 0;
    }
    // op(x) with no attributes.
    bool Unary(int k, std::string_view op, const std::string& x) const {
        return Plain(k, op, 1) && graph_.node(k).input(0) == x;
    }
    // op(a, b) or op(b, a).
    bool Reads(int k, std::string_view op, const std::string& a, const std::string& b) const {
        if (!Plain(k, op, 2)) return false;
        const onnx::NodeProto& node = graph_.node(k);
        return (node.input(0) == a && node.input(1) == b) || (node.input(0) == b && node.input(1) == a);
    }
    // op(a, b) in that order.
    bool ReadsInOrder(int k, std::string_view op, const std::string& a, const std::string& b) const {
        return Plain(k, op, 2) && graph_.node(k).input(0) == a && graph_.node(k).input(1) == b;
    }
    // op(value, c) or op(c, value) with c a constant of one value equal to `expected`.
    bool WithScalar(int k, std::string_view op, const std::string& value, double expected) const {
        double c = 0.0;
        return Is(k, op) && ReadsWithScalar(k, value, c, false) && c == expected;
    }
    // The readers are exactly these nodes.
    static bool SameNodes(std::vector<int> readers, std::vector<int> nodes) {
        std::sort(readers.begin(), readers.end());
        std::sort(nodes.begin(), nodes.end());
        return readers == nodes;
    }
    // The one of two readers that is not k.
    static int OtherOf(const std::vector<int>& readers, int k) { return readers[0] == k ? readers[1] : readers[0]; }

    Error Branch(const std::vector<int>& readers) {
        const std::string x = current_;
        using Matcher = std::optional<Match> (ChainBuilder::*)(const std::string&, const std::vector<int>&) const;
        for (const Matcher matcher : {&ChainBuilder::MatchGeluErf, &ChainBuilder::MatchGeluTanh, &ChainBuilder::MatchSilu,
                                      &ChainBuilder::MatchHardSwish, &ChainBuilder::MatchMish,
                                      &ChainBuilder::MatchTanhshrink, &ChainBuilder::MatchSoftsign,
                                      &ChainBuilder::MatchCelu}) {
            if (std::optional<Match> match = (this->*matcher)(x, readers)) return TakeMatch(*match);
        }
        if (std::optional<Match> match = MatchLayerNorm(x, readers)) return TakeLayerNorm(*match);
        int reshape = kNoNode;
        std::vector<int> nodes;
        if (std::optional<std::vector<std::int64_t>> target = BatchView(x, readers, reshape, nodes)) {
            for (const int k : nodes) visited_[static_cast<std::size_t>(k)] = true;
            current_ = Out(reshape);
            std::int64_t allow_zero = 0;
            if (Error e = IntAttribute(reshape, "allowzero", 0, allow_zero)) return e;
            return ReshapeTo(reshape, *target, allow_zero != 0);
        }
        return NodeError(KORVID2_E_ONNX_NOT_A_CHAIN, readers.back(),
                         "is one of " + std::to_string(readers.size()) + " nodes that read " + Quote(x) +
                             ", and they form none of " + std::string(kPatternsText) +
                             "; a graph whose nodes branch and join otherwise (residual adds, skip connections, "
                             "several outputs) is not supported");
    }

    Error TakeMatch(const Match& match) {
        for (const int k : match.nodes) visited_[static_cast<std::size_t>(k)] = true;
        current_ = Out(match.nodes.back());
        return Activate(match.nodes.back(), match.activation, match.parameters);
    }

    // Div(x, sqrt 2), Erf, Add 1, Mul x, Mul 0.5.
    std::optional<Match> MatchGeluErf(const std::string& x, const std::vector<int>& readers) const {
        if (readers.size() != 2) return std::nullopt;
        const int div = Is(readers[0], "Div") ? readers[0] : readers[1];
        double c = 0.0;
        if (!Is(div, "Div") || !ReadsWithScalar(div, x, c, true) || std::fabs(c - std::sqrt(2.0)) >= 1e-6) {
            return std::nullopt;
        }
        const int erf = SoleReader(Out(div));
        if (!Unary(erf, "Erf", Out(div))) return std::nullopt;
        const int add = SoleReader(Out(erf));
        if (!WithScalar(add, "Add", Out(erf), 1.0)) return std::nullopt;
        const int mul = OtherOf(readers, div);
        if (!Reads(mul, "Mul", x, Out(add))) return std::nullopt;
        const int half = SoleReader(Out(mul));
        if (!WithScalar(half, "Mul", Out(mul), 0.5)) return std::nullopt;
        return Match{{div, erf, add, mul, half}, Activation::Gelu, {}};
    }

    // PyTorch's GELU(approximate='tanh'): Mul(x, x), Mul x, Mul a, Add x,
    // Mul b, Tanh, Add 1, Mul x, Mul 0.5.
    std::optional<Match> MatchGeluTanh(const std::string& x, const std::vector<int>& readers) const {
        if (readers.size() != 4) return std::nullopt;
        const auto square = std::find_if(readers.begin(), readers.end(), [&](int k) { return Reads(k, "Mul", x, x); });
        if (square == readers.end()) return std::nullopt;
        const int m1 = *square;
        const int m2 = SoleReader(Out(m1));
        if (!Reads(m2, "Mul", x, Out(m1))) return std::nullopt;
        double a = 0.0, b = 0.0;
        const int m3 = SoleReader(Out(m2));
        if (!Is(m3, "Mul") || !ReadsWithScalar(m3, Out(m2), a, false)) return std::nullopt;
        const int a1 = SoleReader(Out(m3));
        if (!Reads(a1, "Add", x, Out(m3))) return std::nullopt;
        const int m4 = SoleReader(Out(a1));
        if (!Is(m4, "Mul") || !ReadsWithScalar(m4, Out(a1), b, false)) return std::nullopt;
        const int tanh = SoleReader(Out(m4));
        if (!Unary(tanh, "Tanh", Out(m4))) return std::nullopt;
        const int a2 = SoleReader(Out(tanh));
        if (!WithScalar(a2, "Add", Out(tanh), 1.0)) return std::nullopt;
        const int m5 = SoleReader(Out(a2));
        if (!Reads(m5, "Mul", x, Out(a2))) return std::nullopt;
        const int half = SoleReader(Out(m5));
        if (!WithScalar(half, "Mul", Out(m5), 0.5) || !SameNodes(readers, {m1, m2, a1, m5})) return std::nullopt;
        return Match{{m1, m2, m3, a1, m4, tanh, a2, m5, half}, Activation::GeluTanh, {a, b}};
    }

    // f(x) then Mul(x, f(x)), f one node or a chain of them.
    std::optional<int> TimesX(const std::string& x, const std::vector<int>& readers, int first, int last) const {
        if (readers.size() != 2) return std::nullopt;
        const int mul = OtherOf(readers, first);
        if (!Reads(mul, "Mul", x, Out(last))) return std::nullopt;
        return mul;
    }

    std::optional<Match> MatchSilu(const std::string& x, const std::vector<int>& readers) const {
        for (const int k : readers) {
            if (!Unary(k, "Sigmoid", x)) continue;
            if (std::optional<int> mul = TimesX(x, readers, k, k)) return Match{{k, *mul}, Activation::Silu, {}};
        }
        return std::nullopt;
    }

    std::optional<Match> MatchMish(const std::string& x, const std::vector<int>& readers) const {
        for (const int k : readers) {
            if (!Unary(k, "Softplus", x)) continue;
            const int tanh = SoleReader(Out(k));
            if (!Unary(tanh, "Tanh", Out(k))) continue;
            if (std::optional<int> mul = TimesX(x, readers, k, tanh)) {
                return Match{{k, tanh, *mul}, Activation::Mish, {}};
            }
        }
        return std::nullopt;
    }

    // HardSigmoid (opset 14's default slope 1/6 as torch writes it) then Mul x.
    std::optional<Match> MatchHardSwish(const std::string& x, const std::vector<int>& readers) const {
        for (const int k : readers) {
            const onnx::NodeProto& node = graph_.node(k);
            if (!Is(k, "HardSigmoid") || node.input_size() != 1 || node.input(0) != x || node.output_size() != 1) continue;
            ActivationParameters p;
            if (FloatAttribute(k, "alpha", 0.2f, p.a) || FloatAttribute(k, "beta", 0.5f, p.b)) continue;
            const bool known = std::all_of(node.attribute().begin(), node.attribute().end(),
                                           [](const onnx::AttributeProto& a) { return a.name() == "alpha" || a.name() == "beta"; });
            if (!known) continue;
            if (std::optional<int> mul = TimesX(x, readers, k, k)) return Match{{k, *mul}, Activation::HardSwish, p};
        }
        return std::nullopt;
    }

    // Tanh, then Sub(x, tanh x).
    std::optional<Match> MatchTanhshrink(const std::string& x, const std::vector<int>& readers) const {
        if (readers.size() != 2) return std::nullopt;
        for (const int k : readers) {
            const int sub = OtherOf(readers, k);
            if (Unary(k, "Tanh", x) && ReadsInOrder(sub, "Sub", x, Out(k))) {
                return Match{{k, sub}, Activation::Tanhshrink, {}};
            }
        }
        return std::nullopt;
    }

    // Abs, Add 1, then Div(x, 1 + |x|).
    std::optional<Match> MatchSoftsign(const std::string& x, const std::vector<int>& readers) const {
        if (readers.size() != 2) return std::nullopt;
        for (const int k : readers) {
            if (!Unary(k, "Abs", x)) continue;
            const int add = SoleReader(Out(k));
            const int div = OtherOf(readers, k);
            if (WithScalar(add, "Add", Out(k), 1.0) && ReadsInOrder(div, "Div", x, Out(add))) {
                return Match{{k, add, div}, Activation::Softsign, {}};
            }
        }
        return std::nullopt;
    }

    // Relu(x) + a * Elu(Min(x, 0) / a) with Elu's alpha 1: CELU as the
    // writer gives it in DOUBLE (ONNX's Celu takes floats only).
    std::optional<Match> MatchCelu(const std::string& x, const std::vector<int>& readers) const {
        if (readers.size() != 2) return std::nullopt;
        const int relu = Is(readers[0], "Relu") ? readers[0] : readers[1];
        const int min = OtherOf(readers, relu);
        double a = 0.0, divisor = 0.0, alpha = 0.0;
        if (!Unary(relu, "Relu", x) || !WithScalar(min, "Min", x, 0.0)) return std::nullopt;
        const int div = SoleReader(Out(min));
        if (!Is(div, "Div") || !ReadsWithScalar(div, Out(min), divisor, true) || !(divisor > 0.0)) return std::nullopt;
        const int elu = SoleReader(Out(div));
        const onnx::NodeProto* node = elu == kNoNode ? nullptr : &graph_.node(elu);
        if (!Is(elu, "Elu") || node->input_size() != 1 || node->input(0) != Out(div) || node->output_size() != 1 ||
            node->attribute_size() > 1 || FloatAttribute(elu, "alpha", 1.0, alpha) || alpha != 1.0) {
            return std::nullopt;
        }
        const int mul = SoleReader(Out(elu));
        if (!Is(mul, "Mul") || !ReadsWithScalar(mul, Out(elu), a, false) || a != divisor) return std::nullopt;
        const int add = SoleReader(Out(mul));
        if (!Reads(add, "Add", Out(relu), Out(mul)) || SoleReader(Out(relu)) != add) return std::nullopt;
        return Match{{relu, min, div, elu, mul, add}, Activation::Celu, {a, 0.0}};
    }

    // Mul(x, beta), Softplus, Div beta: PyTorch's Softplus(beta).
    std::optional<Match> MatchSoftplusBeta(int mul, const std::string& x) const {
        double beta = 0.0, divisor = 0.0;
        if (!Is(mul, "Mul") || !ReadsWithScalar(mul, x, beta, false) || !(beta > 0.0)) return std::nullopt;
        const int softplus = SoleReader(Out(mul));
        if (!Unary(softplus, "Softplus", Out(mul))) return std::nullopt;
        const int div = SoleReader(Out(softplus));
        if (!Is(div, "Div") || !ReadsWithScalar(div, Out(softplus), divisor, true) || divisor != beta) {
            return std::nullopt;
        }
        return Match{{mul, softplus, div}, Activation::SoftplusBeta, {beta, 0.0}};
    }

    // Whether ReduceMean k averages over all values of each sample, keeping the dims.
    bool MeanOverSample(int k, const std::string& x) const {
        if (!Is(k, "ReduceMean") || graph_.node(k).input(0) != x || graph_.node(k).output_size() != 1) return false;
        std::int64_t keep = 1;
        if (IntAttribute(k, "keepdims", 1, keep) || keep != 1) return false;
        std::vector<std::int64_t> axes;
        if (const onnx::AttributeProto* attribute = FindAttribute(graph_.node(k), "axes")) {
            axes.assign(attribute->ints().begin(), attribute->ints().end());
        } else if (graph_.node(k).input_size() == 2) {
            const auto found = constants_.find(graph_.node(k).input(1));
            if (found == constants_.end() || !found->second.integer) return false;
            axes = found->second.integers;
        }
        const auto rank = static_cast<std::int64_t>(shape_.Rank());
        const std::int64_t first = shape_.batch ? 1 : 0;
        std::size_t covered = 1;
        std::set<std::int64_t> seen;
        for (std::int64_t axis : axes) {
            if (axis < -rank || axis >= rank) return false;
            if (axis < 0) axis += rank;
            if (axis < first || !seen.insert(axis).second) return false;
            covered *= static_cast<std::size_t>(shape_.features[static_cast<std::size_t>(axis - first)]);
        }
        return !axes.empty() && covered == shape_.Count();
    }

    // ReduceMean, Sub(x, mean), Pow 2, ReduceMean, Add epsilon, Sqrt,
    // Div(x - mean, sd); then a Mul and an Add of one value per value, if
    // there are (the weight and bias), as older opsets get LayerNorm.
    std::optional<Match> MatchLayerNorm(const std::string& x, const std::vector<int>& readers) const {
        if (readers.size() != 2) return std::nullopt;
        const int mean = MeanOverSample(readers[0], x) ? readers[0] : readers[1];
        const int sub = OtherOf(readers, mean);
        if (!MeanOverSample(mean, x) || !ReadsInOrder(sub, "Sub", x, Out(mean))) return std::nullopt;
        const std::string& d = Out(sub);
        const std::vector<int> d_readers = ReadersOf(d);
        if (d_readers.size() != 2) return std::nullopt;
        const int pow = Is(d_readers[0], "Pow") ? d_readers[0] : d_readers[1];
        const int div = OtherOf(d_readers, pow);
        double c = 0.0, epsilon = 0.0;
        if (!Is(pow, "Pow") || !ReadsWithScalar(pow, d, c, true) || c != 2.0) return std::nullopt;
        const int variance = SoleReader(Out(pow));
        if (!MeanOverSample(variance, Out(pow))) return std::nullopt;
        const int add = SoleReader(Out(variance));
        if (!Is(add, "Add") || !ReadsWithScalar(add, Out(variance), epsilon, false) || !(epsilon >= 0.0)) {
            return std::nullopt;
        }
        const int sqrt = SoleReader(Out(add));
        if (!Unary(sqrt, "Sqrt", Out(add)) || !ReadsInOrder(div, "Div", d, Out(sqrt))) return std::nullopt;
        Match match{{mean, sub, pow, variance, add, sqrt, div}, Activation::LayerNorm, {epsilon, 0.0}};
        std::string constant;
        const int scale = SoleReader(Out(div));
        if (scale != kNoNode && ValueAndConstant(scale, "Mul", Out(div), false, constant)) {
            match.nodes.push_back(scale);
            const int shift = SoleReader(Out(scale));
            if (shift != kNoNode && ValueAndConstant(shift, "Add", Out(scale), false, constant)) match.nodes.push_back(shift);
        }
        return match;
    }

    // The LayerNorm, then its weight and bias (if any) as the layer's scale and shift.
    Error TakeLayerNorm(const Match& match) {
        std::vector<double> scale, shift;
        for (std::size_t i = 7; i < match.nodes.size(); ++i) {
            const int k = match.nodes[i];
            const onnx::NodeProto& node = graph_.node(k);
            const std::string& name = node.input(node.input(0) == Out(match.nodes[i - 1]) ? 1 : 0);
            if (Error e = PerValue(k, constants_.at(name), shape_.Count(), i == 7 ? scale : shift)) return e;
        }
        if (Error e = TakeMatch(match)) return e;
        SetScale(std::move(scale), std::move(shift));
        return std::nullopt;
    }

    // The last layer's scale and shift; either may be empty (1 and 0).
    void SetScale(std::vector<double> scale, std::vector<double> shift) {
        if (scale.empty() && shift.empty()) return;
        Layer& layer = net_.layers.back();
        if (scale.empty()) scale.assign(layer.size, 1.0);
        if (shift.empty()) shift.assign(layer.size, 0.0);
        layer.scale = std::move(scale);
        layer.shift = std::move(shift);
    }

    // PRelu(x, slope): one slope is LeakyRelu; one per value, PReLU.
    Error Prelu(int k, const std::string& input) {
        if (Error e = OnlyOperand(k, input)) return e;
        const OnnxConstant* slope = nullptr;
        if (Error e = ConstantOperand(k, 1, false, slope)) return e;
        if (graph_.node(k).input_size() != 2) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "must have two operands");
        std::vector<double> slopes;
        if (Error e = PerValue(k, *slope, shape_.Count(), slopes)) return e;
        if (slope->values.size() == 1) return Activate(k, Activation::LeakyRelu, {slope->values.front(), 0.0});
        if (Error e = Activate(k, Activation::Prelu, {})) return e;
        net_.layers.back().slopes = std::move(slopes);
        return std::nullopt;
    }

    // Opset 17's LayerNormalization over all of a sample's values.
    Error LayerNormalization(int k, const std::string& input) {
        if (Error e = OnlyOperand(k, input)) return e;
        if (opset_ < 17) {
            return NodeError(KORVID2_E_ONNX_OPSET, k, "LayerNormalization is an operator of opset 17, but the model "
                             "imports opset " + std::to_string(opset_));
        }
        std::int64_t axis = -1;
        double epsilon = 1e-5;
        if (Error e = IntAttribute(k, "axis", -1, axis)) return e;
        if (Error e = FloatAttribute(k, "epsilon", 1e-5f, epsilon)) return e;
        if (!(epsilon >= 0.0)) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "epsilon must not be negative");
        const auto rank = static_cast<std::int64_t>(shape_.Rank());
        const std::int64_t first = shape_.batch ? 1 : 0;
        if (axis < 0) axis += rank;
        std::size_t covered = 1;
        for (std::int64_t d = std::max(axis, first); d < rank; ++d) {
            covered *= static_cast<std::size_t>(shape_.features[static_cast<std::size_t>(d - first)]);
        }
        if (axis < first || axis >= rank || covered != shape_.Count()) {
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "normalises over axis " + std::to_string(axis) + " on of " +
                             ShapeText() + "; only a normalisation over all values of a sample is supported");
        }
        if (graph_.node(k).input_size() > 3) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "has too many operands");
        std::vector<double> scale, shift;
        for (int i = 1; i <= 2; ++i) {
            const OnnxConstant* c = nullptr;
            if (Error e = ConstantOperand(k, i, i == 2, c)) return e;
            if (c != nullptr) {
                if (Error e = PerValue(k, *c, shape_.Count(), i == 1 ? scale : shift)) return e;
            }
        }
        if (Error e = Activate(k, Activation::LayerNorm, {epsilon, 0.0})) return e;
        SetScale(std::move(scale), std::move(shift));
        return std::nullopt;
    }

    const onnx::GraphProto& graph_;
    std::int64_t opset_;
    const std::vector<std::size_t>& offsets_;
    std::unordered_map<std::string, OnnxConstant> constants_;
    std::unordered_set<std::string> defined_;
    std::unordered_map<std::string, std::vector<int>> consumers_;
    std::unordered_map<std::string, std::pair<std::string, std::string>> differences_;
    std::unordered_map<std::string, std::size_t> constant_uses_;  // by nodes that are not folded
    std::unordered_map<std::string, std::int32_t> element_types_;  // of the constants
    std::vector<bool> folded_;
    std::vector<bool> visited_;
    Error transpose_error_;
    std::string input_;
    std::string output_;
    std::set<std::string> extra_inputs_;
    std::string current_;
    Shape shape_;
    Network net_;
    bool layer_open_ = false;
    std::size_t parameters_ = 0;
    std::size_t pass_through_weights_ = 0;
};

}  // namespace

ReadResult BuildOnnxChain(const onnx::GraphProto& graph, std::int64_t opset, const std::vector<std::size_t>& node_offsets) {
    return ChainBuilder(graph, opset, node_offsets).Build();
}

}  // namespace korvid2::detail
