// SPDX-License-Identifier: MIT
// The reader of ONNX models (docs/formats.md): feed-forward networks as
// torch.onnx.export writes them, read into the runtime's network model.
#pragma once

#include <string_view>

#include "korvid2/reader.h"

namespace korvid2::detail {

// Whether a file beginning with `head` (its first bytes, at least three
// when the file has them) is an ONNX model: the tag of ir_version, a
// one-byte version and the tag of another field of a model.
bool IsOnnxHead(std::string_view head);

// Reads a whole ONNX file held in memory. Errors have line and column 0;
// their messages name the node and the byte offset where it begins.
ReadResult ParseOnnx(std::string_view bytes);

}  // namespace korvid2::detail
