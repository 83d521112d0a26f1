// SPDX-License-Identifier: MIT
// The nodes and initializers of an ONNX graph being written, in the
// precision chosen for its tensors: what the ONNX writer and the nodes of
// FANN's functions build graphs with.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "korvid2/onnx_writer.h"
#include "onnx/onnx.pb.h"

namespace korvid2::detail {

class OnnxGraph {
public:
    explicit OnnxGraph(OnnxPrecision precision) : precision_(precision) {}

    OnnxPrecision Precision() const { return precision_; }
    void SetGraph(onnx::GraphProto* graph) { graph_ = graph; }
    onnx::GraphProto* Graph() const { return graph_; }

    onnx::TensorProto_DataType ElementType() const {
        return precision_ == OnnxPrecision::Double ? onnx::TensorProto_DataType_DOUBLE : onnx::TensorProto_DataType_FLOAT;
    }

    void AddValue(onnx::ValueInfoProto* info, const std::string& name, std::size_t count) const {
        info->set_name(name);
        onnx::TypeProto_Tensor* tensor = info->mutable_type()->mutable_tensor_type();
        tensor->set_elem_type(ElementType());
        tensor->mutable_shape()->add_dim()->set_dim_param("batch");
        tensor->mutable_shape()->add_dim()->set_dim_value(static_cast<std::int64_t>(count));
    }

    // An initializer of the given dims, little-endian in raw_data. In a
    // FLOAT graph each value is rounded to the nearest float; a finite
    // value beyond float's range would read back as an infinity, so the
    // first such initializer is kept (BeyondFloatRange) for the writer to
    // refuse the file, unless infinities stand for what the value means
    // (`infinity_meant`: a limit that limits nothing).
    std::string AddTensor(const std::string& name, std::span<const double> values, std::vector<std::int64_t> dims,
                          bool infinity_meant = false) {
        onnx::TensorProto* tensor = graph_->add_initializer();
        tensor->set_name(name);
        tensor->set_data_type(ElementType());
        for (const std::int64_t d : dims) tensor->add_dims(d);
        std::string raw;
        const std::size_t width = precision_ == OnnxPrecision::Double ? 8 : 4;
        raw.resize(values.size() * width);
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (precision_ == OnnxPrecision::Float && !infinity_meant && beyond_float_range_.empty() &&
                std::isfinite(values[i]) && std::isinf(static_cast<float>(values[i]))) {
                beyond_float_range_ = name;
                beyond_float_value_ = values[i];
            }
            std::uint64_t word = precision_ == OnnxPrecision::Double
                                     ? std::bit_cast<std::uint64_t>(values[i])
                                     : std::bit_cast<std::uint32_t>(static_cast<float>(values[i]));
            for (std::size_t k = 0; k < width; ++k) raw[i * width + k] = static_cast<char>((word >> (8 * k)) & 0xFF);
        }
        tensor->set_raw_data(std::move(raw));
        return name;
    }

    std::string AddScalar(const std::string& name, double value) { return AddTensor(name, {&value, 1}, {}); }

    std::string AddVector(const std::string& name, const std::vector<double>& values, bool infinity_meant = false) {
        return AddTensor(name, values, {static_cast<std::int64_t>(values.size())}, infinity_meant);
    }

    // The first initializer of a FLOAT graph with a finite value beyond
    // float's range (empty if none), and that value.
    const std::string& BeyondFloatRange() const { return beyond_float_range_; }
    double BeyondFloatValue() const { return beyond_float_value_; }

    onnx::NodeProto* AddNode(const std::string& op, const std::string& name, std::initializer_list<std::string> inputs) {
        onnx::NodeProto* node = graph_->add_node();
        node->set_op_type(op);
        node->set_name(name);
        for (const std::string& input : inputs) node->add_input(input);
        node->add_output(name + "_output");
        return node;
    }

    std::string Output(const onnx::NodeProto* node) const { return node->output(0); }

    static void IntAttribute(onnx::NodeProto* node, const std::string& name, std::int64_t value) {
        onnx::AttributeProto* attribute = node->add_attribute();
        attribute->set_name(name);
        attribute->set_type(onnx::AttributeProto_AttributeType_INT);
        attribute->set_i(value);
    }


    static void FloatAttribute(onnx::NodeProto* node, const std::string& name, double value) {
        onnx::AttributeProto* attribute = node->add_attribute();
        attribute->set_name(name);
        attribute->set_type(onnx::AttributeProto_AttributeType_FLOAT);
        // Attributes hold the activations' parameters, which the writer
        // has checked against float's range (CheckLayer).
        attribute->set_f(static_cast<float>(value));
    }

    std::string Node(const std::string& op, const std::string& name, std::initializer_list<std::string> inputs) {
        return Output(AddNode(op, name, inputs));
    }

    // c ? a : b, with c = x < bound.
    std::string WhereBelow(const std::string& prefix, const std::string& tag, const std::string& x,
                           const std::string& bound, const std::string& a, const std::string& b) {
        const std::string less = Node("Less", prefix + "Less_" + tag, {x, bound});
        return Node("Where", prefix + "Where_" + tag, {less, a, b});
    }


private:
    OnnxPrecision precision_;
    onnx::GraphProto* graph_ = nullptr;
    std::string beyond_float_range_;
    double beyond_float_value_ = 0.0;
};

}  // namespace korvid2::detail
