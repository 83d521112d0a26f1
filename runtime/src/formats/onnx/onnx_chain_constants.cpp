// SPDX-License-Identifier: MIT
// The graph's constants (initializers, Constant nodes, and Identity,
// Transpose or Sub of constants folded into constants), collected with the
// check of every node against its operator's schema.
#include "formats/onnx/onnx_chain_builder.h"

#include <algorithm>
#include <cmath>

namespace korvid2::detail::onnx_import {

// Gathers what the walk needs to know before it starts: the constants by name, the node that makes
// each computed value and the nodes that read it. Initializers are read first, then the nodes in
// the file's order, each checked against its schema and the names defined so far and then folded
// if it merely yields a constant. Because a folded result joins constants_ at once, a later node
// can fold on top of it, as a Transpose of an Identity of an initializer does. Nodes that stay are
// entered in producers_, consumers_ and constant_uses_; folded_ marks the rest.
Error ChainBuilder::CollectConstants() {
    for (const onnx::TensorProto& tensor : graph_.initializer()) {
        const std::string what = "initializer " + Quote(tensor.name());
        OnnxConstant constant;
        if (Error e = ReadOnnxTensor(tensor, what, constant, true)) return e;
        element_types_[tensor.name()] = tensor.data_type();
        if (!constant.finite) {
            // Read only as the limit of a steepness (Steepness); anywhere
            // else the file is refused for it (Build).
            const auto bad = std::find_if(constant.values.begin(), constant.values.end(),
                                          [](double v) { return !std::isfinite(v); });
            // Kept under the tensor's name instead of returned, since whether it counts depends on
            // who reads the tensor. It must be built before the move below, because `bad` points
            // into constant.values.
            infinite_errors_.emplace_back(tensor.name(), OnnxError(KORVID2_E_NOT_FINITE, what + " holds a value that "
                                          "is not finite (NaN or infinity) at index " +
                                          std::to_string(bad - constant.values.begin())));
            if (!infinite_.emplace(tensor.name(), std::move(constant)).second) {
                return OnnxError(KORVID2_E_ONNX_MALFORMED, what + " is given twice");
            }
            continue;
        }
        if (infinite_.count(tensor.name()) || !constants_.emplace(tensor.name(), std::move(constant)).second) {
            return OnnxError(KORVID2_E_ONNX_MALFORMED, what + " is given twice");
        }
    }
    // A name may be both an input and an initializer, as older ONNX files list their weights among
    // the inputs, so a repeated insert is no error here.
    for (const onnx::ValueInfoProto& input : graph_.input()) defined_.insert(input.name());
    for (const auto& [name, constant] : constants_) defined_.insert(name);
    for (const auto& [name, constant] : infinite_) defined_.insert(name);
    // Sized before the first node is collected, because Fold sets the entry of its node.
    folded_.assign(static_cast<std::size_t>(graph_.node_size()), false);
    visited_.assign(folded_.size(), false);
    // A single pass in the file's order is enough, since ONNX requires nodes to be sorted so that
    // a value is defined before it is read.
    for (int k = 0; k < graph_.node_size(); ++k) {
        if (Error e = CollectNode(k)) return e;
    }
    // An operator the reader does not know is the clearest thing to say
    // about a graph, whatever its shape.
    for (int k = 0; k < graph_.node_size(); ++k) {
        const std::string& op = graph_.node(k).op_type();
        // Waits for the whole pass above: by then it is known which nodes were folded away and
        // need no layer, and an error found by CollectNode in a later node is reported ahead of an
        // unknown operator.
        if (!folded_[static_cast<std::size_t>(k)] && KnownOperator(op) == nullptr) {
            return NodeError(KORVID2_E_ONNX_OPERATOR, k, "operator " + Quote(op) + " is not supported; " +
                                                         SupportedOperators());
        }
    }
    return std::nullopt;
}

// The order of steps matters: operands are checked before the node's own outputs are entered, so a
// node that reads its own output is refused, and uses are counted after folding, so a folded node
// counts as no reader.
Error ChainBuilder::CollectNode(int k) {
    const onnx::NodeProto& node = graph_.node(k);
    if (!IsDefaultDomain(node.domain())) {
        return NodeError(KORVID2_E_ONNX_DOMAIN, k,
                         "operators of domain " + Quote(node.domain()) + " are not supported; only the default "
                         "ONNX operator set is");
    }
    if (Error e = CheckSchema(k)) return e;
    for (const std::string& input : node.input()) {
        // An empty name is how ONNX marks an optional operand that is left out.
        if (!input.empty() && !defined_.count(input)) {
            return NodeError(KORVID2_E_ONNX_UNDEFINED, k,
                             "reads " + Quote(input) + ", which no input, initializer or earlier node defines");
        }
    }
    // Out and Fold take output(0) without a check of their own and rely on this one.
    if (node.output_size() == 0 || node.output(0).empty()) {
        return NodeError(KORVID2_E_ONNX_MALFORMED, k, "has no output");
    }
    for (const std::string& output : node.output()) {
        if (output.empty()) continue;
        // A name already taken by a graph input, a constant or an earlier node is refused, so each
        // name stands for one value and the maps keyed by name cannot mix two.
        if (!defined_.insert(output).second) {
            return NodeError(KORVID2_E_ONNX_MALFORMED, k, "defines " + Quote(output) + ", which is already defined");
        }
    }
    if (Error e = FoldConstant(k)) return e;
    // For a weight read just by a Transpose, the weight's count stays 0, and the transposed
    // constant is counted where a MatMul reads it.
    if (folded_[static_cast<std::size_t>(k)]) return std::nullopt;
    for (const std::string& output : node.output()) {
        if (!output.empty()) producers_[output] = k;
    }
    if (node.op_type() == "Where" && node.input_size() == 3) {
        const auto mask = constants_.find(node.input(0));
        // A Where whose condition is computed from the input does not go on this list.
        if (mask != constants_.end() && mask->second.boolean) mask_wheres_.push_back(k);
    }
    // Mul(x, x) enters its node once among the readers of x, so that list counts nodes, whereas a
    // constant used as both operands is counted twice above.
    std::unordered_set<std::string> seen;
    for (const std::string& input : node.input()) {
        if (input.empty()) continue;
        if (constants_.count(input) || infinite_.count(input)) {
            ++constant_uses_[input];  // every operand it is, so that it is moved only when read once
            continue;
        }
        if (seen.insert(input).second) consumers_[input].push_back(k);
    }
    return std::nullopt;
}

// What ONNX Runtime refuses as malformed: an attribute given twice, or
// more operands than the operator takes (empty ones too).
Error ChainBuilder::CheckSchema(int k) const {
    const onnx::NodeProto& node = graph_.node(k);
    std::set<std::string_view> names;
    for (const onnx::AttributeProto& attribute : node.attribute()) {
        if (!names.insert(attribute.name()).second) {
            return NodeError(KORVID2_E_ONNX_MALFORMED, k, "gives attribute " + Quote(attribute.name()) + " twice");
        }
    }
    // Null for an operator the reader does not know; that passes here and is refused by
    // CollectConstants unless the node is folded.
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
    // The reverse case, bounds given as operands before opset 11, is refused in ClipBounds.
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
Error ChainBuilder::FoldConstant(int k) {
    const onnx::NodeProto& node = graph_.node(k);
    const std::string& op = node.op_type();
    if (op == "Constant") {
        OnnxConstant constant;
        if (Error e = ReadConstantNode(k, constant)) return e;
        return Fold(k, std::move(constant));
    }
    // Leaves before the test below, which lets through nodes with one operand.
    if (op == "Sub" && node.input_size() == 2) return FoldDifference(k);
    if ((op != "Identity" && op != "Transpose") || node.input_size() != 1) return std::nullopt;
    const auto source = constants_.find(node.input(0));
    // No error, and folded_ stays unset, so the node remains part of the graph. This also happens
    // for a constant holding an infinity, which is kept in infinite_ and not found here.
    if (source == constants_.end()) return std::nullopt;
    // Folds a copy, as Fold moves from what it is given and the source must stay readable under
    // its own name.
    if (op == "Identity") return Fold(k, OnnxConstant(source->second));
    return Fold(k, Transposed(k, source->second));
}

// a - b of two constants (one of them may be a single value): how the
// writer gives the spans of min/max scaling. The operands are kept, so
// that the scaling's own numbers are found again.
Error ChainBuilder::FoldDifference(int k) {
    const onnx::NodeProto& node = graph_.node(k);
    const auto a = constants_.find(node.input(0));
    const auto b = constants_.find(node.input(1));
    // Integer constants keep their numbers in `integers`, not in the `values` subtracted below, so
    // such a Sub is left as an ordinary node.
    if (a == constants_.end() || b == constants_.end() || a->second.integer || b->second.integer) {
        return std::nullopt;
    }
    const std::vector<double>& x = a->second.values;
    const std::vector<double>& y = b->second.values;
    if (x.size() != y.size() && x.size() != 1 && y.size() != 1) {
        return NodeError(KORVID2_E_ONNX_SHAPE, k, "subtracts constants of different sizes");
    }
    OnnxConstant difference;
    // The result takes the shape of the operand with more values, and a's when both have as many.
    difference.dims = x.size() >= y.size() ? a->second.dims : b->second.dims;
    const std::size_t n = std::max(x.size(), y.size());
    difference.values.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A single value is repeated for each element: [5, 7, 9] - [1] gives [4, 6, 8].
        difference.values[i] = x[x.size() == 1 ? 0 : i] - y[y.size() == 1 ? 0 : i];
        // Two finite operands can still overflow, as the largest double minus its negative does.
        if (!std::isfinite(difference.values[i])) return NodeError(KORVID2_E_NOT_FINITE, k, "gives a value that is not finite");
    }
    // Keyed by the result's name, with the minuend first and the subtrahend second.
    differences_[node.output(0)] = {node.input(0), node.input(1)};
    return Fold(k, std::move(difference));
}

// Stores the constant under the node's output and marks the node as folded. An empty constant
// comes from Transposed, which has then set transpose_error_; a caller passing an empty one
// without setting it would return no error and leave the node unfolded.
Error ChainBuilder::Fold(int k, std::optional<OnnxConstant> constant) {
    if (!constant) return transpose_error_;
    const onnx::NodeProto& node = graph_.node(k);
    // A further output would be a defined name with neither a constant nor a producer.
    if (node.output_size() != 1) return NodeError(KORVID2_E_ONNX_MALFORMED, k, "must have one output");
    // For nodes other than Constant this looks up the type of the first operand, which is present
    // because that operand was read or folded earlier.
    element_types_[node.output(0)] = ConstantNodeType(node);
    constants_[node.output(0)] = std::move(*constant);
    folded_[static_cast<std::size_t>(k)] = true;
    return std::nullopt;
}

// Reports failure by returning nothing and leaving the reason in transpose_error_, which Fold
// passes on.
std::optional<OnnxConstant> ChainBuilder::Transposed(int k, const OnnxConstant& source) {
    const onnx::NodeProto& node = graph_.node(k);
    const std::size_t rank = source.dims.size();
    const onnx::AttributeProto* perm = FindAttribute(node, "perm");
    bool reverses = true;  // the default: reverse the dims
    if (perm != nullptr) {
        // A perm of another length skips the loop below, which would otherwise read entries it
        // does not have.
        reverses = static_cast<std::size_t>(perm->ints_size()) == rank;
        for (std::size_t i = 0; reverses && i < rank; ++i) {
            // At rank 2 this wants 1 and then 0; perm 0 1 fails at the first entry and is refused,
            // although it would change nothing.
            reverses = perm->ints(static_cast<int>(i)) == static_cast<std::int64_t>(rank - 1 - i);
        }
    }
    // The attribute count refuses whatever stands beside perm: one attribute is allowed when perm
    // is given, none when it is not.
    if (!reverses || rank > 2 || node.attribute_size() > (perm != nullptr ? 1 : 0)) {
        transpose_error_ = NodeError(KORVID2_E_ONNX_ATTRIBUTE, k,
                                     "only the transpose of a matrix (perm 1 0) is supported");
        return std::nullopt;
    }
    // The copy brings the element kind and the array's full size, so the loops below can write by
    // index.
    OnnxConstant result = source;
    // Reversing the dims of a scalar or a vector changes nothing.
    if (rank < 2) return result;
    const auto rows = static_cast<std::size_t>(source.dims[0]);
    const auto columns = static_cast<std::size_t>(source.dims[1]);
    std::swap(result.dims[0], result.dims[1]);
    // Row-major on both sides: in a 2 x 3 matrix the element at r = 0, c = 2 moves from index 2 to
    // 2 * 2 + 0 = 4, so 1 2 3 4 5 6 becomes 1 4 2 5 3 6.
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
Error ChainBuilder::ReadFlag(int k, const onnx::TensorProto& tensor, OnnxConstant& constant) const {
    const bool scalar = tensor.dims_size() == 0 || (tensor.dims_size() == 1 && tensor.dims(0) == 1);
    // A BOOL is one byte in raw_data or one entry of int32_data; exactly one of the two forms must
    // hold the value.
    const bool raw = tensor.has_raw_data() && tensor.raw_data().size() == 1 && tensor.int32_data_size() == 0;
    const bool typed = !tensor.has_raw_data() && tensor.int32_data_size() == 1;
    if (!scalar || (!raw && !typed) || tensor.has_data_location()) {
        return NodeError(KORVID2_E_ONNX_ELEMENT_TYPE, k, "holds BOOL values; only a BOOL of one value is read "
                         "(Dropout's training_mode)");
    }
    constant.integer = true;
    constant.dims.assign(tensor.dims().begin(), tensor.dims().end());
    // Whatever is not 0 becomes 1.
    constant.integers = {raw ? static_cast<std::int64_t>(tensor.raw_data()[0] != 0) : tensor.int32_data(0) != 0};
    return std::nullopt;
}

Error ChainBuilder::ReadConstantNode(int k, OnnxConstant& constant) {
    const onnx::NodeProto& node = graph_.node(k);
    // ONNX gives a Constant its value through exactly one of several attributes, so attribute(0)
    // below is that value.
    if (node.attribute_size() != 1) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "must have exactly one attribute");
    const onnx::AttributeProto& value = node.attribute(0);
    const std::string& name = value.name();
    // Clears the dims too, which leaves value_float and value_int as scalars of rank 0.
    constant = OnnxConstant{};
    // BOOL tensors branch off before the general tensor reader, and the result is an integer
    // constant.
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
    // Reached by the float and integer kinds; the integer ones leave `values` empty and pass at
    // once.
    for (const double v : constant.values) {
        if (!std::isfinite(v)) return NodeError(KORVID2_E_NOT_FINITE, k, "holds a value that is not finite");
    }
    return std::nullopt;
}

// The element type a folded node gives: its tensor's, FLOAT for
// value_float(s), INT64 for value_int(s), else its first operand's.
std::int32_t ChainBuilder::ConstantNodeType(const onnx::NodeProto& node) const {
    if (node.op_type() == "Constant" && node.attribute_size() == 1) {
        const onnx::AttributeProto& value = node.attribute(0);
        if (value.name() == "value") return value.t().data_type();
        // The prefix covers both value_int and value_ints.
        return value.name().starts_with("value_int") ? onnx::TensorProto_DataType_INT64
                                                     : onnx::TensorProto_DataType_FLOAT;
    }
    // For a folded Sub the first operand's type stands for the result, and the second's is not
    // compared.
    const auto found = node.input_size() > 0 ? element_types_.find(node.input(0)) : element_types_.end();
    return found != element_types_.end() ? found->second : onnx::TensorProto_DataType_UNDEFINED;
}

}  // namespace korvid2::detail::onnx_import
