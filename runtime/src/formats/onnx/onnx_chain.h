// SPDX-License-Identifier: MIT
// Turning the graph of an ONNX model into the runtime's chain of dense
// layers: the operators PyTorch writes for feed-forward networks, each
// mapped onto a layer, its bias, its activation or nothing at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvid2/reader.h"
#include "onnx/onnx.pb.h"

namespace korvid2::detail {

// `opset` is the model's version of the default operator set;
// `node_offsets` the byte offset of each node in the file, for messages.
ReadResult BuildOnnxChain(const onnx::GraphProto& graph, std::int64_t opset,
                          const std::vector<std::size_t>& node_offsets);

}  // namespace korvid2::detail
