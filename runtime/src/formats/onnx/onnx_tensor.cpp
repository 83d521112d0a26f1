// SPDX-License-Identifier: MIT
#include "formats/onnx/onnx_tensor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "korvid2.h"
#include "formats/onnx/onnx_wire_scan.h"
#include "io/text_source.h"
#include "parallel/parallel.h"

namespace korvid2::detail {
namespace {

// The file ReadOnnxTensor reads referenced raw_data from (OnnxTensorFile).
thread_local const TextSource* tensor_file = nullptr;

constexpr std::int32_t kFloat = onnx::TensorProto_DataType_FLOAT;
constexpr std::int32_t kDouble = onnx::TensorProto_DataType_DOUBLE;
constexpr std::int32_t kInt64 = onnx::TensorProto_DataType_INT64;
constexpr std::int32_t kBool = onnx::TensorProto_DataType_BOOL;

// Little-endian, as ONNX stores raw_data, whatever the host's order.
template <class Word>
Word LoadLittleEndian(const unsigned char* bytes) {
    // Byte k lands at bit 8k: the bytes 00 00 80 3F give 0x3F800000, which is 1.0 as a float.
    Word word = 0;
    for (std::size_t k = 0; k < sizeof(Word); ++k) word |= static_cast<Word>(bytes[k]) << (8 * k);
    return word;
}

// The element count the dims claim, or nullopt beyond the cap (checked at
// every step, so the product never overflows).
std::optional<std::size_t> ElementCount(const onnx::TensorProto& tensor, const std::string& what,
                                        std::optional<ReadError>& error) {
    // A tensor without dims is a scalar, so the product starts at one element.
    std::size_t count = 1;
    for (const std::int64_t dim : tensor.dims()) {
        if (dim < 0) {
            error = OnnxError(KORVID2_E_ONNX_TENSOR_DATA, what + " has a negative dim " + std::to_string(dim));
            return std::nullopt;
        }
        const auto d = static_cast<std::uint64_t>(dim);
        // Dividing the cap avoids forming a product that could overflow. With a cap of 100 and a
        // count of 30, a dim of 4 is refused (30 > 25), while 3 passes (30 <= 33) and gives 90. A
        // zero dim is kept out of the division and makes the count 0.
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

// Where a tensor's raw bytes are: [offset, offset + size) of `source`,
// which is the file or, for bytes held in the tensor, a view of them.
struct RawBytes {
    const TextSource* source = nullptr;
    std::size_t offset = 0;
    std::size_t size = 0;
};

// Values are read and checked by parts of this many bytes at least, up to
// one per thread; each part through a buffer of kStage bytes when they
// need converting.
constexpr std::size_t kPartBytes = std::size_t{1} << 20;
// A multiple of every word size in use, so a stage holds whole words: 8192 of four bytes or 4096
// of eight.
constexpr std::size_t kStage = std::size_t{32} << 10;

// Reads `count` little-endian words of type Word from `raw` into `out`,
// converted by `convert`, a part per thread; returns the index of the
// first value `good` refuses, or `count`.
template <class Word, class Out, class Convert, class Good>
std::size_t ReadWords(const RawBytes& raw, std::size_t count, Out* out, Convert convert, Good good) {
    // Small tensors give 0 here and are raised to one part. Ten million floats are 40,000,000
    // bytes, so 38 parts, or fewer if there are fewer workers.
    const std::size_t parts = std::clamp<std::size_t>(count * sizeof(Word) / kPartBytes, 1, WorkerCount());
    // Each part writes only its own slot, so no lock is needed; `count` stands for no refused
    // value.
    std::vector<std::size_t> first_bad(parts, count);
    // The workers get the source through `raw`, because tensor_file is thread-local and set only
    // on the thread that reads the model.
    RunInParallel(parts, [&](std::size_t k) {
        // Neighbouring parts compute the same boundary, so they leave no gap and never overlap: 10
        // values in 3 parts are split as 0 to 3, 3 to 6 and 6 to 10.
        const std::size_t from = count * k / parts;
        const std::size_t to = count * (k + 1) / parts;
        // `convert` is not called on this path, so for a Word and Out of equal size it must do no
        // more than reinterpret the bits, as the 64-bit callers do. FLOAT and BOOL change width
        // and take the other path on any host.
        if constexpr (std::endian::native == std::endian::little && sizeof(Word) == sizeof(Out)) {
            // The file's bytes are the values' own: read into place.
            raw.source->ReadInto(raw.offset + from * sizeof(Word), reinterpret_cast<char*>(out + from),
                                 (to - from) * sizeof(Word));
        } else {
            unsigned char stage[kStage];
            for (std::size_t at = from; at < to;) {
                const std::size_t n = std::min(to - at, kStage / sizeof(Word));
                const std::size_t got = raw.source->ReadInto(raw.offset + at * sizeof(Word),
                                                             reinterpret_cast<char*>(stage), n * sizeof(Word));
                if (got < n * sizeof(Word)) break;  // the file shrank: the read fails as a whole
                for (std::size_t i = 0; i < n; ++i) out[at + i] = convert(LoadLittleEndian<Word>(stage + i * sizeof(Word)));
                at += n;
            }
        }
        // The check looks at converted values and stops at the first one refused in this part.
        for (std::size_t i = from; i < to; ++i) {
            if (!good(out[i])) {
                first_bad[k] = i;
                break;
            }
        }
    });
    // The smallest index over the parts is the first bad value of the whole tensor, however many
    // threads took part. There is always at least one part, so there is an element to read.
    return *std::min_element(first_bad.begin(), first_bad.end());
}

// How many typed fields (float_data, double_data, ...) hold anything.
int FilledTypedFields(const onnx::TensorProto& t) {
    return (t.float_data_size() > 0) + (t.double_data_size() > 0) + (t.int32_data_size() > 0) +
           (t.int64_data_size() > 0) + (t.uint64_data_size() > 0) + (t.string_data_size() > 0);
}

// BOOL values (the masks that choose between functions) as integers 0
// and 1: one byte each in raw_data, or one int32_data value each.
std::optional<ReadError> ReadBools(const onnx::TensorProto& tensor, const std::string& what, std::size_t count,
                                   const RawBytes& raw, OnnxConstant& constant) {
    // Masks count as integers, so Count() looks at `integers` and `values` stays empty.
    constant.integer = true;
    constant.boolean = true;
    if (!tensor.has_raw_data()) {
        if (static_cast<std::size_t>(tensor.int32_data_size()) != count) {
            return CountMismatch(what, count, static_cast<std::size_t>(tensor.int32_data_size()), "int32_data values");
        }
        for (const std::int32_t v : tensor.int32_data()) constant.integers.push_back(v != 0);
        return std::nullopt;
    }
    // Any nonzero byte becomes 1. No value can be refused, so the returned index is not needed.
    constant.integers.resize(count);
    ReadWords<std::uint8_t>(raw, count, constant.integers.data(), [](std::uint8_t b) { return std::int64_t{b != 0}; },
                            [](std::int64_t) { return true; });
    return std::nullopt;
}

}  // namespace

ReadError OnnxError(std::int16_t code, std::string message) { return ReadError{code, 0, 0, std::move(message)}; }

std::string OnnxElementTypeName(std::int64_t type) {
    // The range is tested before the cast to int, so a large 64-bit number cannot be cut down to a
    // valid type. Numbers outside the enum are given as digits.
    if (type >= 0 && type <= std::numeric_limits<int>::max() &&
        onnx::TensorProto_DataType_IsValid(static_cast<int>(type))) {
        return onnx::TensorProto_DataType_Name(static_cast<onnx::TensorProto_DataType>(type));
    }
    return "element type " + std::to_string(type);
}

// What the tensor declares is checked first, then `constant` is reset and filled. An error up to
// the check of the raw size leaves `constant` as it was; a later one may leave it partly filled,
// so it must not be used after an error.
std::optional<ReadError> ReadOnnxTensor(const onnx::TensorProto& tensor, const std::string& what,
                                        OnnxConstant& constant, bool allow_infinite) {
    if (tensor.data_location() == onnx::TensorProto_DataLocation_EXTERNAL || tensor.external_data_size() > 0) {
        return OnnxError(KORVID2_E_ONNX_EXTERNAL_DATA,
                         what + " is stored in another file (external data), which the reader never opens");
    }
    if (tensor.has_segment()) return OnnxError(KORVID2_E_ONNX_TENSOR_DATA, what + " is one segment of a tensor");
    const std::int32_t type = tensor.data_type();
    if (type != kFloat && type != kDouble && type != kInt64 && type != kBool) {
        return OnnxError(KORVID2_E_ONNX_ELEMENT_TYPE,
                         what + " holds " + OnnxElementTypeName(type) + "; only FLOAT and DOUBLE are read");
    }
    std::optional<ReadError> error;
    const std::optional<std::size_t> count = ElementCount(tensor, what, error);
    if (!count) return error;
    // Bytes per element in raw_data, where BOOL takes a whole byte.
    const std::size_t width = type == kBool ? 1 : type == kFloat ? 4 : 8;
    const bool raw = tensor.has_raw_data();
    if (raw && FilledTypedFields(tensor) > 0) {
        return OnnxError(KORVID2_E_ONNX_TENSOR_DATA, what + " stores its values twice (raw_data and a typed field)");
    }
    // One filled field of the wrong type passes here, but is caught by the counts below: a DOUBLE
    // tensor with dims [2] and only float_data stores 0 double_data values, not 2.
    if (!raw && FilledTypedFields(tensor) > 1) {
        return OnnxError(KORVID2_E_ONNX_TENSOR_DATA, what + " stores values in more than one typed field");
    }
    // The bytes held in the tensor, or those of the file it refers to.
    const std::string& bytes = tensor.raw_data();
    // Only a view of the tensor's own bytes, which lets inline and referenced data go through the
    // same ReadWords. It must live as long as `where`, which points to it.
    const TextSource held(bytes);
    RawBytes where{&held, 0, bytes.size()};
    // The length alone tells the two cases apart: the scan replaces each raw_data of this size or
    // more by a reference of exactly this size, so anything shorter is still the values. Without a
    // file set, bytes of any length are the values.
    if (raw && tensor_file != nullptr && bytes.size() >= kOnnxReferencedRawData) {
        const std::optional<OnnxRawReference> reference = DecodeRawReference(bytes);
        // The offset is tested first, so the subtraction cannot wrap, and no sum of offset and
        // size is formed that could overflow.
        if (!reference || reference->offset > tensor_file->Size() ||
            reference->size > tensor_file->Size() - reference->offset) {
            return OnnxError(KORVID2_E_ONNX_TENSOR_DATA, what + " refers to bytes beyond the file");
        }
        where = RawBytes{tensor_file, static_cast<std::size_t>(reference->offset),
                         static_cast<std::size_t>(reference->size)};
    }
    // Must come before the resizes below, so that dims alone cannot cause a large allocation.
    // FLOAT with dims [2, 3] needs exactly 24 bytes.
    if (raw && where.size != *count * width) return CountMismatch(what, *count, where.size, "bytes");

    // Clears what an earlier read left, which also sets `finite` back to true.
    constant = OnnxConstant{};
    constant.dims.assign(tensor.dims().begin(), tensor.dims().end());
    if (type == kBool) return ReadBools(tensor, what, *count, where, constant);
    if (type == kInt64) {
        constant.integer = true;
        if (!raw && static_cast<std::size_t>(tensor.int64_data_size()) != *count) {
            return CountMismatch(what, *count, static_cast<std::size_t>(tensor.int64_data_size()), "int64_data values");
        }
        if (!raw) {
            constant.integers.assign(tensor.int64_data().begin(), tensor.int64_data().end());
            return std::nullopt;
        }
        // The words are as wide as the integers, so a little-endian host reads them straight into
        // place; the cast serves the others.
        constant.integers.resize(*count);
        ReadWords<std::uint64_t>(
            where, *count, constant.integers.data(), [](std::uint64_t w) { return static_cast<std::int64_t>(w); },
            [](std::int64_t) { return true; });
        return std::nullopt;
    }
    const std::size_t stored = type == kFloat ? static_cast<std::size_t>(tensor.float_data_size())
                                              : static_cast<std::size_t>(tensor.double_data_size());
    if (!raw && stored != *count) {
        return CountMismatch(what, *count, stored, type == kFloat ? "float_data values" : "double_data values");
    }
    constant.values.resize(*count);
    double* out = constant.values.data();
    // NaN is refused either way; `allow_infinite` only lets infinities through.
    const auto finite = [allow_infinite](double v) { return allow_infinite ? !std::isnan(v) : std::isfinite(v); };
    // `*count` means that no bad value was found, as in the result of ReadWords.
    std::size_t bad = *count;
    if (raw && type == kFloat) {
        bad = ReadWords<std::uint32_t>(where, *count, out, [](std::uint32_t w) { return double{std::bit_cast<float>(w)}; },
                                       finite);
    } else if (raw) {
        bad = ReadWords<std::uint64_t>(where, *count, out, [](std::uint64_t w) { return std::bit_cast<double>(w); },
                                       finite);
    } else {
        // The typed fields are already in memory, so they are copied on this thread, up to the
        // first value refused.
        for (std::size_t i = 0; i < *count && bad == *count; ++i) {
            out[i] = type == kFloat ? tensor.float_data(static_cast<int>(i)) : tensor.double_data(static_cast<int>(i));
            if (!finite(out[i])) bad = i;
        }
    }
    if (bad < *count) {
        return OnnxError(KORVID2_E_NOT_FINITE,
                         what + " holds a value that is not finite (NaN or infinity) at index " + std::to_string(bad));
    }
    // Without `allow_infinite` an infinity has already been refused, so the default of true holds
    // and the values need no second pass.
    if (allow_infinite) {
        constant.finite = std::all_of(constant.values.begin(), constant.values.end(), [](double v) { return std::isfinite(v); });
    }
    return std::nullopt;
}

// Keeps the file set before, so that scopes can nest on one thread; they must end in the reverse
// order of their start. `source` has to outlive this object, since only its address is kept.
OnnxTensorFile::OnnxTensorFile(const TextSource& source) : previous_(tensor_file) { tensor_file = &source; }

OnnxTensorFile::~OnnxTensorFile() { tensor_file = previous_; }

}  // namespace korvid2::detail
