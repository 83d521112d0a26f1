// SPDX-License-Identifier: MIT
// The reader of ONNX models (docs/formats.md): feed-forward networks as
// torch.onnx.export writes them, read into the runtime's network model.
#pragma once

#include <string_view>

#include "korvid2/reader.h"

namespace korvid2::detail {

class TextSource;

// Whether a file beginning with `head` (its first bytes, at least three
// when the file has them) is an ONNX model: the tag of ir_version, a
// one-byte version and the tag of another field of a model.
bool IsOnnxHead(std::string_view head);

// Reads an ONNX model from `source`, a file read through its window or
// bytes in memory. Errors have line and column 0; their messages name the
// node and the byte offset where it begins. Beside the network, a read
// holds the model without its large tensors (onnx_wire_scan.h) and a
// buffer per thread.
ReadResult ParseOnnx(TextSource& source);
// The same for bytes in memory.
ReadResult ParseOnnx(std::string_view bytes);

}  // namespace korvid2::detail
