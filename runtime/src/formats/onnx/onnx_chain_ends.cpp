// SPDX-License-Identifier: MIT
// The graph's input and output: which they are, their element types and
// the input's shape.
#include "formats/onnx/onnx_chain_builder.h"

namespace korvid2::detail::onnx_import {

// ONNX's operators take operands of one element type, so every number
// the nodes read is of the input's type (ONNX Runtime refuses a FLOAT
// input over DOUBLE weights, and so does this reader).
Error ChainBuilder::CheckOneElementType() const {
    // input_ must already name a graph input, since InputOf's result is dereferenced untested;
    // FindInputAndOutput sets it before calling this.
    const std::int32_t type = InputOf(input_)->type().tensor_type().elem_type();
    for (const auto& [name, uses] : constant_uses_) {
        const auto found = element_types_.find(name);
        // INT64 and BOOL constants are exempt from the one-type rule, and a constant with no
        // recorded type is passed over rather than refused.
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
    // The outputs are held to the input's type too: a FLOAT input with a DOUBLE output is refused
    // even if every constant is FLOAT.
    for (const onnx::ValueInfoProto& value : graph_.output()) {
        const std::int32_t output = value.type().tensor_type().elem_type();
        if (output != type) {
            return OnnxError(KORVID2_E_ONNX_ELEMENT_TYPE, "the graph's output " + Quote(value.name()) + " is declared " +
                                                              OnnxElementTypeName(output) + ", but its input " +
                                                              Quote(input_) + " is " + OnnxElementTypeName(type));
        }
    }
    return std::nullopt;
}

// Searches the graph's inputs in order and returns a pointer into graph_, not a copy, or nullptr
// when none has that name.
const onnx::ValueInfoProto* ChainBuilder::InputOf(const std::string& name) const {
    for (const onnx::ValueInfoProto& input : graph_.input()) {
        if (input.name() == name) return &input;
    }
    return nullptr;
}

// Settles the chain's ends in steps that build on each other: InputShape checks the input and
// fills shape_, ColumnInput may then replace that shape, and the type comparison comes last
// because it needs input_. The constants, their uses and types, and the folded flags are only read
// here, so they must be filled in before the call. The first error ends the work, leaving the
// members set so far as they are.
Error ChainBuilder::FindInputAndOutput() {
    std::vector<const onnx::ValueInfoProto*> inputs;
    for (const onnx::ValueInfoProto& input : graph_.input()) {
        // ONNX lets an initializer be listed among the graph's inputs as well, so names known as
        // constants are not counted as real inputs.
        if (!constants_.count(input.name())) inputs.push_back(&input);
    }
    if (inputs.empty()) return OnnxError(KORVID2_E_ONNX_NOT_A_CHAIN, "the graph has no input that is not a constant");
    input_ = inputs.front()->name();
    // The first remaining input in graph order is the chain's; the others are only noted by name
    // here, not refused.
    for (std::size_t i = 1; i < inputs.size(); ++i) extra_inputs_.insert(inputs[i]->name());
    if (Error e = InputShape(*inputs.front())) return e;
    // InputShape has let through only FLOAT and DOUBLE, so false means DOUBLE from here on. Stored
    // relies on this to decide whether expected constants are rounded to float.
    float_graph_ = inputs.front()->type().tensor_type().elem_type() == onnx::TensorProto_DataType_FLOAT;
    if (Error e = ColumnInput(*inputs.front())) return e;
    if (graph_.output_size() == 0) return OnnxError(KORVID2_E_ONNX_NOT_A_CHAIN, "the graph has no output");
    // Output scaling is read only where one output ends the graph.
    if (graph_.output_size() == 1) output_ = graph_.output(0).name();
    // With several outputs output_ is not set here, yet each of them must still be a FLOAT or
    // DOUBLE tensor.
    for (const onnx::ValueInfoProto& output : graph_.output()) {
        if (Error e = CheckElementType(output, "the graph's output")) return e;
    }
    return CheckOneElementType();
}

Error ChainBuilder::CheckElementType(const onnx::ValueInfoProto& value, const std::string& what) const {
    const onnx::TypeProto& type = value.type();
    // Tested before the element type is read: on a value that is not a tensor, protobuf's accessor
    // would give a default tensor type, and the message would blame the element type instead.
    if (!type.has_tensor_type()) return OnnxError(KORVID2_E_ONNX_ELEMENT_TYPE, what + " " + Quote(value.name()) + " is not a tensor");
    const std::int32_t element = type.tensor_type().elem_type();
    if (element != onnx::TensorProto_DataType_FLOAT && element != onnx::TensorProto_DataType_DOUBLE) {
        return OnnxError(KORVID2_E_ONNX_ELEMENT_TYPE, what + " " + Quote(value.name()) + " holds " +
                                                        OnnxElementTypeName(element) +
                                                        "; only FLOAT and DOUBLE are read");
    }
    return std::nullopt;
}

// Splits the declared dims into an optional batch and the features of one sample. A shape [2, 3,
// 4] gives a fixed batch of 2 and features {3, 4}; [4] gives no batch and features {4}. Features
// are appended, so shape_ must have none on entry.
Error ChainBuilder::InputShape(const onnx::ValueInfoProto& input) {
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
            // 0 stands for a batch of open size; it can't be confused with a declared one, as
            // fixed sizes below 1 were refused above.
            shape_.fixed_batch = fixed ? dim.dim_value() : 0;
            continue;
        }
        if (!fixed || dim.dim_value() < 1) {
            return OnnxError(KORVID2_E_ONNX_SHAPE, what + ": dim " + std::to_string(i) +
                                                       " must be a fixed size of at least 1");
        }
        // Each dim is bounded by itself before it joins the features, and the count is tested
        // again after each one, so an oversized shape is stopped at the first dim that exceeds the
        // limit.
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

// One sample as a column: an input [n, 1] (or a vector [n]) that a MatMul
// multiplies from the left by a constant matrix (torch.matmul(W, x)). Its
// dims are then the sample's, not a batch of n rows of one value.
Error ChainBuilder::ColumnInput(const onnx::ValueInfoProto& input) {
    const auto& dims = input.type().tensor_type().shape().dim();
    // Both dims must be fixed: [4, 1] is a candidate, while an open first dim with 1 stays a batch
    // of single values.
    const bool column = dims.size() == 2 && dims.Get(0).has_dim_value() && dims.Get(1).has_dim_value() &&
                        dims.Get(1).dim_value() == 1;
    if (!column && dims.size() != 1) return std::nullopt;
    bool weights_first = false;
    // Any MatMul that is not folded, with a constant on the left only, decides it, even if other
    // nodes come between it and the input. The search stops at the first one.
    for (int k = 0; k < graph_.node_size() && !weights_first; ++k) {
        const onnx::NodeProto& node = graph_.node(k);
        weights_first = !folded_[static_cast<std::size_t>(k)] && node.op_type() == "MatMul" && node.input_size() == 2 &&
                        constants_.count(node.input(0)) && !constants_.count(node.input(1));
    }
    if (!weights_first) return std::nullopt;
    column_ = true;
    // A vector [n] already has the right shape from InputShape, so only the column_ mark is
    // needed.
    if (!column) return std::nullopt;
    const std::int64_t n = dims.Get(0).dim_value();
    // InputShape took n for a batch size, which it doesn't limit, so the bound on values is
    // applied here. It also made sure that n is at least 1.
    if (n > static_cast<std::int64_t>(kMaxInputs)) {
        return OnnxError(KORVID2_E_TOO_BIG, "the graph's input " + Quote(input.name()) + " has more than " +
                                                std::to_string(kMaxInputs) + " values");
    }
    // For [4, 1] InputShape left a batch of 4 rows with features {1}; this replaces it with one
    // sample of features {4, 1} and no batch.
    shape_ = Shape{false, 0, {n, 1}};
    return std::nullopt;
}

}  // namespace korvid2::detail::onnx_import
