// SPDX-License-Identifier: MIT
// FANN's neurons as ONNX nodes: the steepness with its limit on the sum,
// and each of FANN's functions in the operations libfann's double build
// performs (docs/formats.md, "What is written").
#pragma once

#include <string>

#include "formats/onnx/onnx_graph.h"
#include "korvid2/network.h"

namespace korvid2::detail {

bool IsFannFunction(Activation activation);

// steepness * sum, limited as firing limits it; `sum` itself for a layer
// without a steepness. Returns the value's name.
std::string AddSteepness(OnnxGraph& g, const Layer& layer, const std::string& prefix, const std::string& sum);

// The FANN function of x; x itself for any other activation.
std::string AddFannFunction(OnnxGraph& g, Activation activation, const std::string& prefix, const std::string& x);

}  // namespace korvid2::detail
