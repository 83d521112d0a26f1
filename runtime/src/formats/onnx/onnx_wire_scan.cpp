// SPDX-License-Identifier: MIT
#include "formats/onnx/onnx_wire_scan.h"

#include <algorithm>
#include <span>
#include <string>

#include "korvid2.h"
#include "io/text_source.h"

namespace korvid2::detail {
namespace {

// The messages of onnx.proto the walk descends into.
enum class Msg : std::uint8_t {
    None,
    Model,
    OpsetId,
    StringString,
    TrainingInfo,
    Function,
    Graph,
    TensorAnnotation,
    Node,
    Attribute,
    ValueInfo,
    Tensor,
    Segment,
    SparseTensor,
    Type,
    TypeTensor,
    TypeSequence,
    TypeMap,
    TypeOptional,
    TypeSparse,
    Shape,
    Dimension,
    Count
};

// What a field holds. Repeated numbers may come packed or one by one.
// RawData is a tensor's raw_data: bytes that may stay in the file.
enum class Kind : std::uint8_t {
    Varint,
    Fixed32,
    Fixed64,
    Bytes,
    RawData,
    Message,
    RepeatedVarint,
    RepeatedFixed32,
    RepeatedFixed64
};

// One row of the tables below: a field number and how its value must be encoded.
struct Field {
    std::uint32_t number;
    Kind kind;
    Msg message = Msg::None;  // for Kind::Message
};

using K = Kind;

// The order of rows is free, since FindField searches by number. A number without a row is copied
// and charged as unknown bytes, with no look inside.
constexpr Field kModel[] = {{1, K::Varint},  {2, K::Bytes},  {3, K::Bytes},
                            {4, K::Bytes},   {5, K::Varint}, {6, K::Bytes},
                            {7, K::Message, Msg::Graph},     {8, K::Message, Msg::OpsetId},
                            {14, K::Message, Msg::StringString}, {20, K::Message, Msg::TrainingInfo},
                            {25, K::Message, Msg::Function}};
constexpr Field kOpsetId[] = {{1, K::Bytes}, {2, K::Varint}};
constexpr Field kStringString[] = {{1, K::Bytes}, {2, K::Bytes}};
constexpr Field kTrainingInfo[] = {{1, K::Message, Msg::Graph}, {2, K::Message, Msg::Graph},
                                   {3, K::Message, Msg::StringString}, {4, K::Message, Msg::StringString}};
constexpr Field kFunction[] = {{1, K::Bytes}, {4, K::Bytes}, {5, K::Bytes}, {6, K::Bytes},
                               {7, K::Message, Msg::Node}, {8, K::Bytes}, {9, K::Message, Msg::OpsetId},
                               {10, K::Bytes}};
// Field 5 is the only row here that leads directly to a Tensor. Submessage relies on this when it
// takes a tensor found right under the main graph for an initializer.
constexpr Field kGraph[] = {{1, K::Message, Msg::Node},        {2, K::Bytes},
                            {5, K::Message, Msg::Tensor},      {15, K::Message, Msg::SparseTensor},
                            {10, K::Bytes},                    {11, K::Message, Msg::ValueInfo},
                            {12, K::Message, Msg::ValueInfo},  {13, K::Message, Msg::ValueInfo},
                            {14, K::Message, Msg::TensorAnnotation}};
constexpr Field kTensorAnnotation[] = {{1, K::Bytes}, {2, K::Message, Msg::StringString}};
constexpr Field kNode[] = {{1, K::Bytes}, {2, K::Bytes}, {3, K::Bytes}, {4, K::Bytes},
                           {7, K::Bytes}, {5, K::Message, Msg::Attribute}, {6, K::Bytes}};
// Attributes can hold graphs, whose nodes hold attributes again, so the nesting has no end of its
// own and Walk has to limit it.
constexpr Field kAttribute[] = {{1, K::Bytes},
                                {21, K::Bytes},
                                {13, K::Bytes},
                                {20, K::Varint},
                                {2, K::Fixed32},
                                {3, K::Varint},
                                {4, K::Bytes},
                                {5, K::Message, Msg::Tensor},
                                {6, K::Message, Msg::Graph},
                                {22, K::Message, Msg::SparseTensor},
                                {14, K::Message, Msg::Type},
                                {7, K::RepeatedFixed32},
                                {8, K::RepeatedVarint},
                                {9, K::Bytes},
                                {10, K::Message, Msg::Tensor},
                                {11, K::Message, Msg::Graph},
                                {23, K::Message, Msg::SparseTensor},
                                {15, K::Message, Msg::Type}};
constexpr Field kValueInfo[] = {{1, K::Bytes}, {2, K::Message, Msg::Type}, {3, K::Bytes}};
// Field 9 is the only RawData row of all tables, so only a tensor's raw_data can become a
// reference.
constexpr Field kTensor[] = {{1, K::RepeatedVarint},  {2, K::Varint},          {3, K::Message, Msg::Segment},
                             {4, K::RepeatedFixed32}, {5, K::RepeatedVarint},  {6, K::Bytes},
                             {7, K::RepeatedVarint},  {8, K::Bytes},           {12, K::Bytes},
                             {9, K::RawData},         {13, K::Message, Msg::StringString},
                             {14, K::Varint},         {10, K::RepeatedFixed64}, {11, K::RepeatedVarint}};
constexpr Field kSegment[] = {{1, K::Varint}, {2, K::Varint}};
constexpr Field kSparseTensor[] = {{1, K::Message, Msg::Tensor}, {2, K::Message, Msg::Tensor}, {3, K::RepeatedVarint}};
constexpr Field kType[] = {{1, K::Message, Msg::TypeTensor},   {4, K::Message, Msg::TypeSequence},
                           {5, K::Message, Msg::TypeMap},      {9, K::Message, Msg::TypeOptional},
                           {8, K::Message, Msg::TypeSparse},   {6, K::Bytes}};
constexpr Field kTypeTensor[] = {{1, K::Varint}, {2, K::Message, Msg::Shape}};
// Sequence, map and optional types lead back to Type, another way to nest without end.
constexpr Field kTypeSequence[] = {{1, K::Message, Msg::Type}};
constexpr Field kTypeMap[] = {{1, K::Varint}, {2, K::Message, Msg::Type}};
constexpr Field kTypeOptional[] = {{1, K::Message, Msg::Type}};
constexpr Field kTypeSparse[] = {{1, K::Varint}, {2, K::Message, Msg::Shape}};
constexpr Field kShape[] = {{1, K::Message, Msg::Dimension}};
constexpr Field kDimension[] = {{1, K::Varint}, {2, K::Bytes}, {3, K::Bytes}};

// The tables have static storage, so the spans stay valid. None and Count give an empty span, in
// which no field is ever found.
std::span<const Field> FieldsOf(Msg message) {
    switch (message) {
        case Msg::Model: return kModel;
        case Msg::OpsetId: return kOpsetId;
        case Msg::StringString: return kStringString;
        case Msg::TrainingInfo: return kTrainingInfo;
        case Msg::Function: return kFunction;
        case Msg::Graph: return kGraph;
        case Msg::TensorAnnotation: return kTensorAnnotation;
        case Msg::Node: return kNode;
        case Msg::Attribute: return kAttribute;
        case Msg::ValueInfo: return kValueInfo;
        case Msg::Tensor: return kTensor;
        case Msg::Segment: return kSegment;
        case Msg::SparseTensor: return kSparseTensor;
        case Msg::Type: return kType;
        case Msg::TypeTensor: return kTypeTensor;
        case Msg::TypeSequence: return kTypeSequence;
        case Msg::TypeMap: return kTypeMap;
        case Msg::TypeOptional: return kTypeOptional;
        case Msg::TypeSparse: return kTypeSparse;
        case Msg::Shape: return kShape;
        case Msg::Dimension: return kDimension;
        case Msg::None:
        case Msg::Count: break;
    }
    return {};
}

// Null means that the number has no row for this message, which is no error: Value and Delimited
// copy such a field and charge for it.
const Field* FindField(Msg message, std::uint64_t number) {
    for (const Field& field : FieldsOf(message)) {
        if (field.number == number) return &field;
    }
    return nullptr;
}

// The low three bits of a tag. The values 6 and 7 have no meaning and end in the default case of
// Value.
enum WireType : std::uint32_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };

// Upper bounds of what protobuf allocates: a message object with the
// allocator's overhead and its slot in a repeated field, a string object
// (its bytes counted apart when they do not fit inside it), a number of a
// repeated field.
constexpr std::size_t kMessageCost = 320;
constexpr std::size_t kStringCost = 48;
constexpr std::size_t kShortString = 15;
constexpr std::size_t kNumberCost = 8;

// The longest varint: 64 bits in groups of seven.
constexpr std::size_t kMaxVarint = 10;

// Walks the file once and writes the skeleton as it goes. Walk reads tags, Value checks the wire
// type, Delimited handles content with a length, and Submessage goes back into Walk one level
// deeper. Every step returns false once Fail has set error_, and the callers pass that up at once.
// The counters are never reset, so a Walker serves for one Run.
class Walker {
public:
    Walker(TextSource& source, OnnxWireScan& scan) : source_(source), size_(source.Size()), scan_(scan) {}

    std::optional<ReadError> Run() {
        // Checked before anything is read or copied, so an oversized file costs no memory.
        if (size_ > kOnnxMaxFileSize) {
            Fail(KORVID2_E_TOO_BIG, 0, "the file is larger than 2 GiB, which protobuf cannot parse");
            return error_;
        }
        // The budget grows with the file, so large models pass while small files that would unfold
        // into much memory do not. An empty submessage may take 2 bytes, which add 4 to the budget
        // but cost 320.
        budget_ = kOnnxMemoryAllowance + 2 * size_;
        if (!Walk(Msg::Model, 0, size_, 0, Role::Top)) return error_;
        // Written only after a full walk; after an error the skeleton and the offsets may be
        // partly filled.
        scan_.memory_estimate = spent_;
        return std::nullopt;
    }

private:
    // Where a message sits, so that the main graph's nodes and initializers
    // get their offsets recorded.
    enum class Role { Top, MainGraph, Other };

    bool Walk(Msg message, std::size_t begin, std::size_t end, std::size_t depth, Role role) {
        // The model itself is at depth 0, so a message at exactly kOnnxMaxNesting is still
        // accepted.
        if (depth > kOnnxMaxNesting) {
            return Fail(KORVID2_E_ONNX_MALFORMED, begin,
                        "messages nested more than " + std::to_string(kOnnxMaxNesting) + " deep");
        }
        std::size_t at = begin;
        while (at < end) {
            const std::size_t field_start = at;
            std::uint64_t tag = 0;
            if (!Varint(at, end, tag)) return false;
            // The tag 0x4A is 74, which gives field number 9 and wire type 2: in a tensor,
            // raw_data with a length.
            const std::uint64_t number = tag >> 3;
            const auto wire = static_cast<std::uint32_t>(tag & 7);
            // Protobuf field numbers go from 1 to 2^29 - 1.
            if (number == 0 || number > 536870911) return Fail(KORVID2_E_ONNX_MALFORMED, field_start, "a field number out of range");
            const Field* field = FindField(message, number);
            if (!Value(field, wire, field_start, at, end, depth, role)) return false;
        }
        return true;
    }

    // Copies [begin, end) of the file to the skeleton.
    bool Copy(std::size_t begin, std::size_t end) {
        // A view may end before the range does, so the copy goes on piece by piece; it may also
        // reach further, so each piece is cut at `end`.
        while (begin < end) {
            const std::string_view view = source_.View(begin, 1);
            if (view.empty()) return Truncated(begin);  // the file shrank meanwhile
            const std::size_t count = std::min(view.size(), end - begin);
            scan_.skeleton.append(view.data(), count);
            begin += count;
        }
        return true;
    }

    // Writes `value` over the `width` bytes at `at` of the skeleton, as a
    // varint of that many bytes (the groups beyond its own digits zero):
    // a length that shrank keeps the place it had.
    void PatchLength(std::size_t at, std::size_t width, std::size_t value) {
        // All bytes but the last carry the continuation bit: the value 5 in a width of 3 becomes
        // 85 80 00. The value has to fit in 7 bits per byte, which holds because content is never
        // longer in the skeleton than in the file.
        for (std::size_t k = 0; k + 1 < width; ++k) {
            scan_.skeleton[at + k] = static_cast<char>((value & 0x7Fu) | 0x80u);
            value >>= 7;
        }
        scan_.skeleton[at + width - 1] = static_cast<char>(value & 0x7Fu);
    }

    // Checks and walks one field's value at `at`, moving `at` past it.
    bool Value(const Field* field, std::uint32_t wire, std::size_t field_start, std::size_t& at, std::size_t end,
               std::size_t depth, Role role) {
        switch (wire) {
            case kVarint: {
                std::uint64_t ignored = 0;
                // The number itself does not matter, only where it ends; tag and value are copied
                // unchanged.
                if (!Varint(at, end, ignored) || !Copy(field_start, at)) return false;
                if (field == nullptr) return Spend(kNumberCost, field_start);
                if (field->kind == Kind::RepeatedVarint) return Spend(kNumberCost, field_start);
                // A single number lives inside its message object, which kMessageCost has paid
                // for, so nothing is charged.
                return Expect(field->kind == Kind::Varint, field_start);
            }
            case kFixed64:
            case kFixed32: {
                const std::size_t width = wire == kFixed64 ? 8 : 4;
                // `at` never passes `end`, so the difference cannot wrap.
                if (end - at < width) return Truncated(field_start);
                at += width;
                if (!Copy(field_start, at)) return false;
                if (field == nullptr) return Spend(kNumberCost, field_start);
                const Kind single = wire == kFixed64 ? Kind::Fixed64 : Kind::Fixed32;
                const Kind repeated = wire == kFixed64 ? Kind::RepeatedFixed64 : Kind::RepeatedFixed32;
                // A repeated number that is not packed comes with a tag of its own each time, so
                // each one is charged here.
                if (field->kind == repeated) return Spend(kNumberCost, field_start);
                return Expect(field->kind == single, field_start);
            }
            case kLengthDelimited: {
                const std::size_t length_start = at;
                std::uint64_t length = 0;
                if (!Varint(at, end, length)) return false;
                // Compared as 64-bit numbers before `at` moves, so a huge length can neither wrap
                // the position nor be cut down by the cast.
                if (length > end - at) return Truncated(field_start);
                const std::size_t content = at;
                // `at` now marks the end of the content and is passed to Delimited as such.
                at += static_cast<std::size_t>(length);
                return Delimited(field, field_start, length_start, content, at, depth, role);
            }
            case kStartGroup:
            case kEndGroup:
                return Fail(KORVID2_E_ONNX_MALFORMED, field_start, "a protobuf group, which no ONNX field is");
            default:
                return Fail(KORVID2_E_ONNX_MALFORMED, field_start, "a field of unknown wire type " + std::to_string(wire));
        }
    }

    // A length-delimited field: its tag at field_start, its length at
    // length_start, its content [begin, end).
    bool Delimited(const Field* field, std::size_t field_start, std::size_t length_start, std::size_t begin,
                   std::size_t end, std::size_t depth, Role role) {
        const std::size_t length = end - begin;
        if (field != nullptr && field->kind == Kind::Message) {
            return Submessage(field->message, field_start, length_start, begin, end, depth, role);
        }
        // Data of exactly the threshold's size is replaced as well, because ReadOnnxTensor takes
        // every raw_data that long for a reference.
        if (field != nullptr && field->kind == Kind::RawData && length >= kOnnxReferencedRawData) {
            if (!Copy(field_start, length_start)) return false;
            // The size of a reference must stay below 128 to fit in this one byte, and be at least
            // 16 to hold the two numbers that EncodeRawReference writes.
            scan_.skeleton.push_back(static_cast<char>(kOnnxReferencedRawData));  // a one-byte length
            scan_.skeleton += EncodeRawReference({begin, length});
            // Protobuf will hold only the reference, so the charge does not depend on how large
            // the tensor is.
            return Spend(kStringCost + kOnnxReferencedRawData + 1, field_start);
        }
        if (!Copy(field_start, end)) return false;
        if (field == nullptr) return Spend(length, field_start);  // kept as unknown bytes
        switch (field->kind) {
            case Kind::Bytes:
            case Kind::RawData:
                // Up to 15 bytes fit inside the string object and cost 48 in all; 16 bytes cost 48
                // + 17 = 65, with the terminating zero.
                return Spend(kStringCost + (length > kShortString ? length + 1 : 0), field_start);
            case Kind::RepeatedFixed32:
            case Kind::RepeatedFixed64: {
                const std::size_t width = field->kind == Kind::RepeatedFixed64 ? 8 : 4;
                if (length % width != 0) {
                    return Fail(KORVID2_E_ONNX_MALFORMED, field_start, "packed numbers that end part-way through one");
                }
                // Packed fixed-width numbers take as much room in memory as in the file.
                return Spend(length, field_start);
            }
            case Kind::RepeatedVarint: {
                std::size_t count = 0;
                // Small varints grow when parsed, so they are counted and not charged by length:
                // the three bytes 01 02 03 become three numbers and cost 24. The last one must end
                // within the content.
                for (std::size_t at = begin; at < end;) {
                    std::uint64_t ignored = 0;
                    if (!Varint(at, end, ignored)) return false;
                    ++count;
                }
                return Spend(count * kNumberCost, field_start);
            }
            default:
                // What is left are single numbers, which cannot come with a length; messages were
                // handled above.
                return Expect(false, field_start);
        }
    }

    bool Submessage(Msg message, std::size_t field_start, std::size_t length_start, std::size_t begin,
                    std::size_t end, std::size_t depth, Role role) {
        // The limits on messages, nodes and tensors count at every depth, so those in subgraphs
        // and functions add to the same totals.
        if (++messages_ > kOnnxMaxMessages) {
            return Fail(KORVID2_E_TOO_BIG, field_start,
                        "more than " + std::to_string(kOnnxMaxMessages) + " protobuf messages");
        }
        if (message == Msg::Node && ++nodes_ > kOnnxMaxNodes) {
            return Fail(KORVID2_E_TOO_BIG, field_start, "more than " + std::to_string(kOnnxMaxNodes) + " nodes");
        }
        if (message == Msg::Tensor && ++tensors_ > kOnnxMaxTensors) {
            return Fail(KORVID2_E_TOO_BIG, field_start, "more than " + std::to_string(kOnnxMaxTensors) + " tensors");
        }
        if (!Spend(kMessageCost, field_start)) return false;
        Role inner = Role::Other;
        // Only a graph directly in the model is the main one. A graph under TrainingInfo arrives
        // with the role Other, and so do the subgraphs of attributes, so their nodes record no
        // offsets.
        if (role == Role::Top && message == Msg::Graph) inner = Role::MainGraph;
        // Offsets are pushed in file order, so entry i belongs to node i of the parsed main graph.
        // BuildOnnxChain gets the list on that footing.
        if (role == Role::MainGraph && message == Msg::Node) scan_.node_offsets.push_back(field_start);
        if (role == Role::MainGraph && message == Msg::Tensor) {
            // Graph field 5 holds the initializers; other tensors sit deeper.
            scan_.initializer_offsets.push_back(field_start);
        }
        // The tag as it is, the length in its own bytes, rewritten once
        // the content is written (never longer than it was).
        if (!Copy(field_start, length_start)) return false;
        // Kept as an index and not as a pointer, since the skeleton may move in memory while the
        // content is appended.
        const std::size_t length_at = scan_.skeleton.size();
        const std::size_t width = begin - length_start;
        // Holds the place of the length, whose final value is known only after Walk has written
        // the content, because raw_data inside may shrink.
        scan_.skeleton.append(width, '\0');
        if (!Walk(message, begin, end, depth + 1, inner)) return false;
        // The content begins right after the length bytes, so its new size is what was appended
        // since. Every enclosing message patches its own length in turn as the walk returns.
        PatchLength(length_at, width, scan_.skeleton.size() - length_at - width);
        return true;
    }

    // Moves `at` only on success; on failure it still points to the start of the varint.
    bool Varint(std::size_t& at, std::size_t end, std::uint64_t& value) {
        const std::size_t start = at;
        const std::string_view view = source_.View(at, std::min(kMaxVarint, end - at));
        // The view may be longer or shorter than asked for, so the bytes that may be read are
        // limited by the view, the message and the longest varint together.
        const std::size_t available = std::min({view.size(), end - at, kMaxVarint});
        value = 0;
        for (std::size_t k = 0; k < kMaxVarint; ++k) {
            if (k >= available) return Truncated(start);
            const auto byte = static_cast<std::uint8_t>(view[k]);
            // Each byte adds seven bits, the lowest first: AC 02 is 44 + (2 << 7) = 300. The tenth
            // byte is shifted by 63, so only its lowest bit can count.
            value |= std::uint64_t{byte & 0x7Fu} << (7 * k);
            if ((byte & 0x80u) == 0) {
                at += k + 1;
                return true;
            }
        }
        return Fail(KORVID2_E_ONNX_MALFORMED, start, "a varint longer than 10 bytes");
    }

    // Charged while walking, so the scan stops at the first field that exceeds the budget, before
    // protobuf has allocated anything. `offset` only serves the message.
    bool Spend(std::size_t bytes, std::size_t offset) {
        spent_ += bytes;  // cannot wrap: every step adds at most the file's size
        if (spent_ > budget_) {
            return Fail(KORVID2_E_TOO_BIG, offset,
                        "parsing it would take more than " + std::to_string(budget_ >> 20) + " MiB");
        }
        return true;
    }

    bool Expect(bool fits, std::size_t offset) {
        return fits || Fail(KORVID2_E_ONNX_MALFORMED, offset, "a field with the wrong wire type for ONNX");
    }

    bool Truncated(std::size_t offset) {
        return Fail(KORVID2_E_ONNX_MALFORMED, offset, "a field that runs past the end of its message");
    }

    // Always returns false, so that a check can report and stop in a single return statement.
    bool Fail(std::int16_t code, std::size_t offset, const std::string& what) {
        error_ = ReadError{code, 0, 0, "not a readable ONNX model: " + what + " at byte " + std::to_string(offset)};
        return false;
    }

    TextSource& source_;
    std::size_t size_;
    OnnxWireScan& scan_;
    // Set by Run from the file's size; spent_ is measured against it.
    std::size_t budget_ = 0;
    std::size_t spent_ = 0;
    std::size_t messages_ = 0;
    std::size_t nodes_ = 0;
    std::size_t tensors_ = 0;
    std::optional<ReadError> error_;
};

}  // namespace

// Bytes 0 to 7 hold the offset and 8 to 15 the size, lowest byte first; any bytes after them stay
// zero. An offset of 300 begins with 2C 01.
std::string EncodeRawReference(OnnxRawReference reference) {
    std::string bytes(kOnnxReferencedRawData, '\0');
    for (std::size_t k = 0; k < 8; ++k) {
        bytes[k] = static_cast<char>(reference.offset >> (8 * k));
        bytes[8 + k] = static_cast<char>(reference.size >> (8 * k));
    }
    return bytes;
}

// Checks only the length of the reference. Whether the range lies within the file is for the
// caller to test, as ReadOnnxTensor does.
std::optional<OnnxRawReference> DecodeRawReference(std::string_view bytes) {
    if (bytes.size() != kOnnxReferencedRawData) return std::nullopt;
    // Both numbers are built up with OR, so they have to start at zero.
    OnnxRawReference reference;
    for (std::size_t k = 0; k < 8; ++k) {
        reference.offset |= std::uint64_t{static_cast<std::uint8_t>(bytes[k])} << (8 * k);
        reference.size |= std::uint64_t{static_cast<std::uint8_t>(bytes[8 + k])} << (8 * k);
    }
    return reference;
}

std::optional<ReadError> ScanOnnxWire(TextSource& source, OnnxWireScan& scan) {
    // A result used before starts empty again; otherwise the new skeleton and offsets would be
    // appended to the old ones.
    scan = OnnxWireScan{};
    return Walker(source, scan).Run();
}

// Offsets and references then count from the start of `bytes`, which must still be there when the
// tensors are read.
std::optional<ReadError> ScanOnnxWire(std::string_view bytes, OnnxWireScan& scan) {
    TextSource source(bytes);
    return ScanOnnxWire(source, scan);
}

}  // namespace korvid2::detail
