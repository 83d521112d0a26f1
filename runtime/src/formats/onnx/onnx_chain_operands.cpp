// SPDX-License-Identifier: MIT
// A node's operands and attributes, and the small tests the patterns are
// matched with.
#include "formats/onnx/onnx_chain_builder.h"

#include <algorithm>
#include <cmath>

namespace korvid2::detail::onnx_import {

// The node reads `input` as operand 0 and nothing else that is computed.
Error ChainBuilder::OnlyOperand(int k, const std::string& input) const {
    const onnx::NodeProto& node = graph_.node(k);
    // The count is tested first, so a node without operands gives this error instead of an
    // out-of-range read of input(0).
    if (node.input_size() < 1 || node.input(0) != input) {
        return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "must read " + Quote(input) + " as its first operand");
    }
    return std::nullopt;
}

// Operand i as a constant (null when absent or empty and `optional`).
Error ChainBuilder::ConstantOperand(int k, int i, bool optional, const OnnxConstant*& constant) const {
    const onnx::NodeProto& node = graph_.node(k);
    constant = nullptr;
    // ONNX leaves an operand out either by ending the list early or by giving it an empty name, so
    // both count as absent. With `optional` this is a success that leaves `constant` null, which
    // the caller has to test for.
    if (i >= node.input_size() || node.input(i).empty()) {
        if (optional) return std::nullopt;
        return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "lacks its operand " + std::to_string(i));
    }
    const std::string& name = node.input(i);
    const auto found = constants_.find(name);
    if (found != constants_.end()) {
        constant = &found->second;
        // The pointer is already set when this test fails, so callers must go by the returned
        // error and not by a non-null `constant`. It points into constants_ and holds only as long
        // as that entry does.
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

// The fallback is written before the lookup, so an absent attribute is a success with the fallback
// in `value`. An attribute of another type is an error and is not quietly replaced by the
// fallback.
Error ChainBuilder::IntAttribute(int k, std::string_view name, std::int64_t fallback, std::int64_t& value) const {
    value = fallback;
    const onnx::AttributeProto* attribute = FindAttribute(graph_.node(k), name);
    if (attribute == nullptr) return std::nullopt;
    if (attribute->type() != onnx::AttributeProto_AttributeType_INT) {
        return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "attribute " + Quote(std::string(name)) + " must be an integer");
    }
    value = attribute->i();
    return std::nullopt;
}

Error ChainBuilder::FloatAttribute(int k, std::string_view name, double fallback, double& value) const {
    value = fallback;
    const onnx::AttributeProto* attribute = FindAttribute(graph_.node(k), name);
    if (attribute == nullptr) return std::nullopt;
    // The type is tested before the value because f() of an attribute holding something else would
    // just read as 0. NaN and infinity are refused here, so the callers compute with finite
    // numbers.
    if (attribute->type() != onnx::AttributeProto_AttributeType_FLOAT || !std::isfinite(attribute->f())) {
        return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "attribute " + Quote(std::string(name)) + " must be a finite float");
    }
    value = attribute->f();
    return std::nullopt;
}

// A constant that broadcasts per value of one sample: one value, or one
// per value, with leading dims of 1.
Error ChainBuilder::PerValue(int k, const OnnxConstant& constant, std::size_t count, std::vector<double>& values) const {
    // Leading dims of 1 do not change how the values line up: [1, 1, 5] has two of them and one
    // dim left, which fits five values in a row, while [5, 1] has none and keeps two dims.
    std::size_t leading_ones = 0;
    while (leading_ones < constant.dims.size() && constant.dims[leading_ones] == 1) ++leading_ones;
    // One value is not enough to pass as a scalar. With more dims than the sample it would still
    // add dims to the result, so the rank is tested as well.
    const bool scalar = constant.values.size() == 1 && constant.dims.size() <= shape_.Rank();
    // A column [n, 1] broadcasts only with its own shape: [n] would make it a matrix [n, n].
    const bool matches = constant.values.size() == count && constant.dims.size() <= shape_.Rank() &&
                         (column_ ? constant.dims == shape_.features : constant.dims.size() - leading_ones <= 1);
    if (!scalar && !matches) {
        std::string dims = "[";
        for (const std::int64_t d : constant.dims) dims += (dims.size() > 1 ? ", " : "") + std::to_string(d);
        dims += "]";
        // A single value gets this far only by having too many dims, since it would have passed as
        // a scalar otherwise. Testing the rank before the count also gives a constant with the
        // right number of values, but too many dims, the message about its rank.
        if (constant.values.size() == 1 || constant.dims.size() > shape_.Rank()) {
            return NodeError(KORVID2_E_ONNX_SHAPE, k, "a constant of shape " + dims + " has more dims than " +
                             ShapeText() + ", so it would broadcast the values to more dims; give it the shape [] "
                             "or [" + std::to_string(count) + "]");
        }
        // The number of values and the rank are both fine here, so the fault lies in the layout:
        // for five values that are not a column, [5, 1] ends up here.
        if (constant.values.size() == count) {
            return NodeError(KORVID2_E_ONNX_SHAPE, k, "a constant of shape " + dims + " does not broadcast one "
                             "value to each of the " + std::to_string(count) + " values of " + ShapeText() +
                             " (its dims do not line up with the sample's); give it the shape " +
                             (column_ ? ShapeText() : std::string("[").append(std::to_string(count)).append("]")));
        }
        return NodeError(KORVID2_E_ONNX_SHAPE, k, "a constant of " + std::to_string(constant.values.size()) +
                                                      " values (shape " + dims + ") does not fit " +
                                                      std::to_string(count) + " values; 1 or " +
                                                      std::to_string(count) + " are needed");
    }
    // A scalar is spread out so that callers can index one entry per value of the sample: {2} with
    // a count of 3 becomes {2, 2, 2}.
    values.assign(count, constant.values.front());
    if (!scalar) values = constant.values;
    return std::nullopt;
}

// "[batch, 1, 5]", "[4]"
std::string ChainBuilder::ShapeText() const {
    std::string text = shape_.batch ? "[batch" : "[";
    // The length tells whether a comma is due: "[" alone has length 1 and takes the first dim
    // directly, while "[batch" already needs a comma before it.
    for (const std::int64_t d : shape_.features) text += (text.size() > 1 ? ", " : "") + std::to_string(d);
    return text + "]";
}

// The node is `op`, reads `value` (first, when `value_first`) and a
// constant, whose name goes to `constant`.
bool ChainBuilder::ValueAndConstant(int k, std::string_view op, const std::string& value, bool value_first,
                      std::string& constant) const {
    if (!Is(k, op)) return false;
    const onnx::NodeProto& node = graph_.node(k);
    if (node.input_size() != 2 || node.attribute_size() != 0 || node.output_size() != 1) return false;
    for (int side = 0; side < 2; ++side) {
        if (node.input(side) != value || (value_first && side != 0)) continue;
        const auto found = constants_.find(node.input(1 - side));
        // An unknown name or INT64 values end the match with false, not an error, so the caller
        // can go on to another reading of the node. `constant` is written only on success.
        if (found == constants_.end() || found->second.integer) return false;
        constant = node.input(1 - side);
        return true;
    }
    return false;
}

// The single reader of `value`, or kNoNode.
int ChainBuilder::SoleReader(const std::string& value) const {
    // No reader and several readers both give kNoNode. The matchers follow a chain through this,
    // so a value that a second node also needs ends the chain.
    const std::vector<int> readers = ReadersOf(value);
    return readers.size() == 1 ? readers.front() : kNoNode;
}

// The node reads `value` and a constant of one value, in either order;
// the constant through `constant`.
bool ChainBuilder::ReadsWithScalar(int k, const std::string& value, double& constant, bool value_first_only) const {
    // The operator is not tested here; the matchers call Is first.
    const onnx::NodeProto& node = graph_.node(k);
    if (node.input_size() != 2 || node.output_size() != 1 || node.attribute_size() != 0) return false;
    for (int side = 0; side < 2; ++side) {
        if (node.input(side) != value || (value_first_only && side != 0)) continue;
        const auto found = constants_.find(node.input(1 - side));
        // The number of values decides, not the dims, so a constant of shape [1, 1] passes just as
        // one of shape [] does.
        if (found == constants_.end() || found->second.integer || found->second.values.size() != 1) return false;
        constant = found->second.values.front();
        return true;
    }
    return false;
}

bool ChainBuilder::Plain(int k, std::string_view op, int operands) const {
    if (!Is(k, op)) return false;
    const onnx::NodeProto& node = graph_.node(k);
    return node.input_size() == operands && node.output_size() == 1 && node.attribute_size() == 0;
}

// op(x) with no attributes.
bool ChainBuilder::Unary(int k, std::string_view op, const std::string& x) const {
    // Plain has already established that there is exactly one operand, so input(0) exists when it
    // is read.
    return Plain(k, op, 1) && graph_.node(k).input(0) == x;
}

// op(a, b) or op(b, a).
bool ChainBuilder::Reads(int k, std::string_view op, const std::string& a, const std::string& b) const {
    if (!Plain(k, op, 2)) return false;
    const onnx::NodeProto& node = graph_.node(k);
    // When a and b are the same name, both operands must be that value, which is how the tanh GELU
    // finds its square Mul(x, x).
    return (node.input(0) == a && node.input(1) == b) || (node.input(0) == b && node.input(1) == a);
}

// op(a, b) in that order.
bool ChainBuilder::ReadsInOrder(int k, std::string_view op, const std::string& a, const std::string& b) const {
    return Plain(k, op, 2) && graph_.node(k).input(0) == a && graph_.node(k).input(1) == b;
}

// op(value, c) or op(c, value) with c a constant of one value equal to `expected`.
bool ChainBuilder::WithScalar(int k, std::string_view op, const std::string& value, double expected) const {
    double c = 0.0;
    // The comparison is exact, without a tolerance. The second test also accepts `expected` in the
    // form Stored gives it, for a constant that differs from the double for that reason.
    return Is(k, op) && ReadsWithScalar(k, value, c, false) && (c == expected || c == Stored(expected));
}

// The readers are exactly these nodes.
bool ChainBuilder::SameNodes(std::vector<int> readers, std::vector<int> nodes) {
    // Both lists are copies, so sorting leaves the caller's order alone. Repeats count: {3, 3} and
    // {3} are different.
    std::sort(readers.begin(), readers.end());
    std::sort(nodes.begin(), nodes.end());
    return readers == nodes;
}

}  // namespace korvid2::detail::onnx_import
