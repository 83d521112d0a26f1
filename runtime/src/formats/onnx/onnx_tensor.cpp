// SPDX-License-Identifier: MIT
#include "formats/onnx/onnx_tensor.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "korvid2.h"

namespace korvid2::detail {
namespace {

constexpr std::int32_t kFloat = onnx::TensorProto_DataType_FLOAT;
constexpr std::int32_t kDouble = onnx::TensorProto_DataType_DOUBLE;
constexpr std::int32_t kInt64 = onnx::TensorProto_DataType_INT64;

// Little-endian, as ONNX stores raw_data, whatever the host's order.
template <class Word>
Word LoadLittleEndian(const unsigned char* bytes) {
    Word word = 0;
    for (std::size_t k = 0; k < sizeof(Word); ++k) word |= static_cast<Word>(bytes[k]) << (8 * k);
    return word;
}

// The element count the dims claim, or nullopt beyond the cap (checked at
// every step, so the product never overflows).
std::optional<std::size_t> ElementCount(const onnx::TensorProto& tensor, const std::string& what,
                                        std::optional<ReadError>& error) {
    std::size_t count = 1;
    for (const std::int64_t dim : tensor.dims()) {
        if (dim < 0) {
            error = OnnxError(KORVID2_E_ONNX_TENSOR_DATA, what + " has a negative dim " + std::to_string(dim));
            return std::nullopt;
        }
        const auto d = static_cast<std::uint64_t>(dim);
        if (d != 0 && count > kOnnxMaxTensorElements / d) {
            error = OnnxError(KORVID2_E_TOO_BIG, what + " claims more than " +
                                                     std::to_string(kOnnxMaxTensorElements) + " elements");
            return std::nullopt;
        }
        count *= static_cast<std::size_t>(d);
    }
    return count;
}

std::optional<ReadError> CountMismatch(const std::string& what, std::size_t claimed, std::size_t stored,
                                       std::string_view unit) {
    return OnnxError(KORVID2_E_ONNX_TENSOR_DATA, what + ": its dims give " + std::to_string(claimed) +
                                                     " values, but it stores " + std::to_string(stored) + " " +
                                                     std::string(unit));
}

// How many typed fields (float_data, double_data, ...) hold anything.
int FilledTypedFields(const onnx::TensorProto& t) {
    return (t.float_data_size() > 0) + (t.double_data_size() > 0) + (t.int32_data_size() > 0) +
           (t.int64_data_size() > 0) + (t.uint64_data_size() > 0) + (t.string_data_size() > 0);
}

}  // namespace

ReadError OnnxError(std::int16_t code, std::string message) { return ReadError{code, 0, 0, std::move(message)}; }

std::string OnnxElementTypeName(std::int64_t type) {
    if (type >= 0 && type <= std::numeric_limits<int>::max() &&
        onnx::TensorProto_DataType_IsValid(static_cast<int>(type))) {
        return onnx::TensorProto_DataType_Name(static_cast<onnx::TensorProto_DataType>(type));
    }
    return "element type " + std::to_string(type);
}

std::optional<ReadError> ReadOnnxTensor(const onnx::TensorProto& tensor, const std::string& what,
                                        OnnxConstant& constant) {
    if (tensor.data_location() == onnx::TensorProto_DataLocation_EXTERNAL || tensor.external_data_size() > 0) {
        return OnnxError(KORVID2_E_ONNX_EXTERNAL_DATA,
                         what + " is stored in another file (external data), which the reader never opens");
    }
    if (tensor.has_segment()) return OnnxError(KORVID2_E_ONNX_TENSOR_DATA, what + " is one segment of a tensor");
    const std::int32_t type = tensor.data_type();
    if (type != kFloat && type != kDouble && type != kInt64) {
        return OnnxError(KORVID2_E_ONNX_ELEMENT_TYPE,
                         what + " holds " + OnnxElementTypeName(type) + "; only FLOAT and DOUBLE are read");
    }
    std::optional<ReadError> error;
    const std::optional<std::size_t> count = ElementCount(tensor, what, error);
    if (!count) return error;
    const std::size_t width = type == kFloat ? 4 : 8;
    const bool raw = tensor.has_raw_data();
    if (raw && FilledTypedFields(tensor) > 0) {
        return OnnxError(KORVID2_E_ONNX_TENSOR_DATA, what + " stores its values twice (raw_data and a typed field)");
    }
    if (!raw && FilledTypedFields(tensor) > 1) {
        return OnnxError(KORVID2_E_ONNX_TENSOR_DATA, what + " stores values in more than one typed field");
    }
    const std::string& bytes = tensor.raw_data();
    if (raw && bytes.size() != *count * width) return CountMismatch(what, *count, bytes.size(), "bytes");
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());

    constant = OnnxConstant{};
    constant.dims.assign(tensor.dims().begin(), tensor.dims().end());
    if (type == kInt64) {
        constant.integer = true;
        if (!raw && static_cast<std::size_t>(tensor.int64_data_size()) != *count) {
            return CountMismatch(what, *count, static_cast<std::size_t>(tensor.int64_data_size()), "int64_data values");
        }
        constant.integers.resize(*count);
        for (std::size_t i = 0; i < *count; ++i) {
            constant.integers[i] = raw ? static_cast<std::int64_t>(LoadLittleEndian<std::uint64_t>(data + 8 * i))
                                       : tensor.int64_data(static_cast<int>(i));
        }
        return std::nullopt;
    }
    const std::size_t stored = type == kFloat ? static_cast<std::size_t>(tensor.float_data_size())
                                              : static_cast<std::size_t>(tensor.double_data_size());
    if (!raw && stored != *count) {
        return CountMismatch(what, *count, stored, type == kFloat ? "float_data values" : "double_data values");
    }
    constant.values.reserve(*count);  // filled below, not zeroed first: tensors can be large
    for (std::size_t i = 0; i < *count; ++i) {
        double value = 0.0;
        if (type == kFloat) {
            value = raw ? std::bit_cast<float>(LoadLittleEndian<std::uint32_t>(data + 4 * i))
                        : tensor.float_data(static_cast<int>(i));
        } else {
            value = raw ? std::bit_cast<double>(LoadLittleEndian<std::uint64_t>(data + 8 * i))
                        : tensor.double_data(static_cast<int>(i));
        }
        if (!std::isfinite(value)) {
            return OnnxError(KORVID2_E_NOT_FINITE, what + " holds a value that is not finite (NaN or infinity) at index " +
                                                       std::to_string(i));
        }
        constant.values.push_back(value);
    }
    return std::nullopt;
}

}  // namespace korvid2::detail
