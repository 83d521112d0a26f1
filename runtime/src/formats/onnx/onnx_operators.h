// SPDX-License-Identifier: MIT
// The ONNX operators the reader knows, with the attributes and operands
// each may have, and the texts that name them in messages.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "onnx/onnx.pb.h"

namespace korvid2::detail::onnx_import {

// What the reader finds where a value is read by more than one node, or
// where Div, Erf, Mul, Abs, Pow, Sqrt or ReduceMean stand.
inline constexpr std::string_view kPatternsText =
    "the patterns of GELU (erf and tanh forms), SiLU (Sigmoid, Mul), Mish (Softplus, Tanh, Mul), HardSwish "
    "(HardSigmoid, Mul), Tanhshrink (Tanh, Sub), Softsign (Abs, Add, Div), Softplus with beta (Mul, Softplus, Div), "
    "CELU (Relu, Min, Div, Elu, Mul, Add), "
    "LayerNorm (ReduceMean, Sub, Pow, ReduceMean, Add, Sqrt, Div, and Mul, Add), a view of the batch (Shape, "
    "Gather, Unsqueeze, Concat, Reshape), the scaling of the inputs or outputs, or FANN's functions, steepness, "
    "functions per neuron (Where of a BOOL mask) and shortcut layers (Concat) as this runtime writes them";

// The attributes the reader understands for each operator it supports;
// any other attribute could change what the node computes, so it is refused.
struct OperatorAttributes {
    std::string_view op;
    std::initializer_list<std::string_view> names;
    int max_operands = 1;  // as the operator's schema allows (ONNX Runtime refuses more, even empty ones)
    std::int64_t since = 1;  // the first opset that has the operator
};

// The entry of `op`, or null for an operator the reader does not know.
const OperatorAttributes* KnownOperator(const std::string& op);

// "supported operators: Gemm, MatMul, ..." (docs/formats.md says which patterns they stand in).
std::string SupportedOperators();

bool IsDefaultDomain(const std::string& domain);

// The node's attribute of that name, or null.
const onnx::AttributeProto* FindAttribute(const onnx::NodeProto& node, std::string_view name);

}  // namespace korvid2::detail::onnx_import
