// SPDX-License-Identifier: MIT
// Writing a network as an ONNX model (docs/formats.md): opset 13 (14 for
// HardSwish), one Gemm per layer and the activation's own operator or the
// nodes PyTorch writes for it, the weights as DOUBLE
// or FLOAT initializers. What the reader reads back gives the same outputs;
// in DOUBLE, bit for bit. FANN's networks: see WriteOnnx.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "korvid2/network.h"

namespace korvid2 {

enum class OnnxPrecision { Double, Float };

struct WriteError {
    std::int16_t code = 0;
    std::string message;
};

// The serialized model in `bytes`, or KORVID2_E_ONNX_INEXPRESSIBLE for a
// network that uses, in DOUBLE, an activation parameter that ONNX holds as
// a float (LeakyRelu, Elu, Selu, Celu, HardSigmoid, HardSwish other than
// 1/6 and 0.5) and that a float does not hold exactly. KORVID2_E_INTERNAL
// for an inconsistent network. FANN's networks (steepness, FANN's
// functions, per-neuron functions, layers reading all earlier values,
// FANN's scaling) are written with ONNX's elementwise operators, which
// ONNX Runtime runs but the reader does not read back.
std::optional<WriteError> WriteOnnx(const Network& network, OnnxPrecision precision, std::string& bytes);

}  // namespace korvid2
