// SPDX-License-Identifier: MIT
// Constant tensors of an ONNX file (initializers and Constant nodes) as
// the reader uses them: dims, and the values as doubles or integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvid2/limits.h"
#include "korvid2/reader.h"
#include "onnx/onnx.pb.h"

namespace korvid2::detail {

class TextSource;

struct OnnxConstant {
    std::vector<std::int64_t> dims;
    bool integer = false;               // INT64 (shapes) or BOOL, else FLOAT or DOUBLE
    bool boolean = false;               // BOOL (masks), held as integers 0 and 1
    bool finite = true;                 // false: holds an infinity (read only where allowed)
    std::vector<double> values;         // FLOAT or DOUBLE, widened exactly
    std::vector<std::int64_t> integers; // INT64

    std::size_t Count() const { return integer ? integers.size() : values.size(); }
};

// Reads a tensor's values after checking that its dims agree with the
// bytes it stores (products checked against overflow before anything is
// allocated). `what` names the tensor in messages ("initializer \"W\"").
// Refuses external or segmented data, element types other than FLOAT,
// DOUBLE, INT64 and BOOL, and NaN or infinite values; with
// `allow_infinite`, infinities are read and mark the constant not finite
// (NaN is still refused).
std::optional<ReadError> ReadOnnxTensor(const onnx::TensorProto& tensor, const std::string& what,
                                        OnnxConstant& constant, bool allow_infinite = false);

// The file of the model being read on this thread, while one is alive:
// ReadOnnxTensor then takes every raw_data of kOnnxReferencedRawData bytes
// or more for a reference into it (onnx_wire_scan.h) and copies the values
// from the file straight into the constant. Without one, raw_data holds
// the bytes themselves.
class OnnxTensorFile {
public:
    explicit OnnxTensorFile(const TextSource& source);
    ~OnnxTensorFile();
    OnnxTensorFile(const OnnxTensorFile&) = delete;
    OnnxTensorFile& operator=(const OnnxTensorFile&) = delete;

private:
    const TextSource* previous_;
};

// The ONNX name of an element type ("FLOAT", "INT8", ...).
std::string OnnxElementTypeName(std::int64_t type);

// An error without a place in the text: ONNX files are binary, so messages
// say where instead.
ReadError OnnxError(std::int16_t code, std::string message);

}  // namespace korvid2::detail
