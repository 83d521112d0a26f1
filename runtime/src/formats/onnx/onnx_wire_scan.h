// SPDX-License-Identifier: MIT
// A walk over the protobuf wire format of an ONNX model before protobuf
// parses it. Protobuf trusts its input: a few bytes per empty message
// become hundreds in memory, and deep nesting recurses. The walk reads
// tags, wire types and lengths only, against the fields of onnx.proto, and
// refuses a file whose parse would nest too deeply, hold too many nodes or
// tensors, or take more memory than a small multiple of the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "korvid2/reader.h"

namespace korvid2::detail {

// Caps of the walk; any network within the runtime's size caps fits them.
inline constexpr std::size_t kOnnxMaxNesting = 32;       // messages inside messages
inline constexpr std::size_t kOnnxMaxNodes = 4096;       // nodes anywhere in the file
inline constexpr std::size_t kOnnxMaxTensors = 4096;     // tensors anywhere in the file
inline constexpr std::size_t kOnnxMaxMessages = 1 << 16; // messages of any kind
// Protobuf cannot parse more than 2 GiB.
inline constexpr std::size_t kOnnxMaxFileSize = (std::size_t{1} << 31) - 1;
// The memory protobuf may take: this much beyond twice the file's size.
inline constexpr std::size_t kOnnxMemoryAllowance = std::size_t{16} << 20;

struct OnnxWireScan {
    // Byte offset of each node of the main graph, in file order.
    std::vector<std::size_t> node_offsets;
    // Byte offset of each initializer of the main graph, in file order.
    std::vector<std::size_t> initializer_offsets;
    // What protobuf will allocate for the parsed model, estimated from above.
    std::size_t memory_estimate = 0;
};

// Walks `bytes` as an onnx.ModelProto. On success fills `scan`; otherwise
// returns the error (KORVID2_E_ONNX_MALFORMED for broken wire format or
// nesting beyond the cap, KORVID2_E_TOO_BIG beyond the counts or memory).
// Line and column of the error are 0; the message gives the byte offset.
std::optional<ReadError> ScanOnnxWire(std::string_view bytes, OnnxWireScan& scan);

}  // namespace korvid2::detail
