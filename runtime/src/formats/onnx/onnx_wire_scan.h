// SPDX-License-Identifier: MIT
// A walk over the protobuf wire format of an ONNX model before protobuf
// parses it. Protobuf trusts its input: a few bytes per empty message
// become hundreds in memory, and deep nesting recurses. The walk reads
// tags, wire types and lengths only, against the fields of onnx.proto, and
// refuses a file whose parse would nest too deeply, hold too many nodes or
// tensors, or take more memory than a small multiple of the file's size.
//
// The walk also writes what protobuf then parses: the model without the
// bytes of its large tensors. Each tensor's raw_data of
// kOnnxReferencedRawData bytes or more becomes a reference to where those
// bytes are in the file, and the reader copies the values from the file
// straight into the network (onnx_tensor.h); so a model is never held
// twice, once as the file's bytes and once as protobuf's copy of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvid2/limits.h"
#include "korvid2/reader.h"

namespace korvid2::detail {

class TextSource;

// The caps of the walk are in korvid2/limits.h.

struct OnnxWireScan {
    // Byte offset of each node of the main graph, in file order.
    std::vector<std::size_t> node_offsets;
    // Byte offset of each initializer of the main graph, in file order.
    std::vector<std::size_t> initializer_offsets;
    // What protobuf will allocate for the parsed model, estimated from above.
    std::size_t memory_estimate = 0;
    // The model for protobuf: the file's bytes with every large raw_data
    // replaced by a reference, and the lengths of the messages around it
    // rewritten (in as many bytes as the file gave them).
    std::string skeleton;
};

// A tensor's raw_data at least this long stays in the file.
inline constexpr std::size_t kOnnxReferencedRawData = 16;

// Where a tensor's raw_data lies in the file the walk read. In the
// skeleton it stands in for those bytes, encoded in exactly
// kOnnxReferencedRawData bytes, so every raw_data that protobuf finds
// there of that length or longer is one.
struct OnnxRawReference {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};
std::string EncodeRawReference(OnnxRawReference reference);
std::optional<OnnxRawReference> DecodeRawReference(std::string_view bytes);

// Walks the bytes of `source` as an onnx.ModelProto. On success fills
// `scan`; otherwise returns the error (KORVID2_E_ONNX_MALFORMED for broken
// wire format or nesting beyond the cap, KORVID2_E_TOO_BIG beyond the
// counts or memory). Line and column of the error are 0; the message
// gives the byte offset. A file is read through the source's window and
// the large tensors' bytes are skipped, not read.
std::optional<ReadError> ScanOnnxWire(TextSource& source, OnnxWireScan& scan);
// The same over bytes in memory.
std::optional<ReadError> ScanOnnxWire(std::string_view bytes, OnnxWireScan& scan);

}  // namespace korvid2::detail
