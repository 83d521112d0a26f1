// SPDX-License-Identifier: MIT
#include "formats/onnx/onnx_operators.h"

#include <limits>

namespace korvid2::detail::onnx_import {
namespace {

// Concat takes any number of operands (a shortcut layer concatenates the
// inputs and every earlier layer's values).
constexpr int kManyOperands = std::numeric_limits<int>::max();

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
    {"Concat", {"axis"}, kManyOperands},
    {"Abs", {}},
    {"Pow", {}, 2},
    {"Sqrt", {}},
    {"ReduceMean", {"axes", "keepdims"}, 2},
    // Only in FANN's functions and their steepness as this runtime writes them.
    {"Exp", {}},
    {"Neg", {}},
    {"Less", {}, 2},
    {"Greater", {}, 2},
    {"Where", {}, 3, 9},
    {"Sin", {}, 1, 7},
    {"Cos", {}, 1, 7},
    {"ConstantOfShape", {"value"}, 1, 9},
};

}  // namespace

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

bool IsDefaultDomain(const std::string& domain) { return domain.empty() || domain == "ai.onnx"; }

const onnx::AttributeProto* FindAttribute(const onnx::NodeProto& node, std::string_view name) {
    for (const onnx::AttributeProto& attribute : node.attribute()) {
        if (attribute.name() == name) return &attribute;
    }
    return nullptr;
}

}  // namespace korvid2::detail::onnx_import
