// SPDX-License-Identifier: MIT
#include "formats/onnx/onnx_reader.h"

#include <google/protobuf/io/coded_stream.h>

#include <climits>
#include <string>

#include "korvid2.h"
#include "korvid2/quote.h"
#include "onnx/onnx.pb.h"
#include "formats/onnx/onnx_chain.h"
#include "formats/onnx/onnx_names.h"
#include "formats/onnx/onnx_tensor.h"
#include "formats/onnx/onnx_wire_scan.h"
#include "io/text_source.h"
#include "text/utf8.h"

namespace korvid2::detail {
namespace {

// IR versions whose models this reader understands (ONNX 1.0 to 1.16).
constexpr std::int64_t kLowestIrVersion = 3;
constexpr std::int64_t kHighestIrVersion = 10;
// Versions of the default operator set whose operators it reads as they
// are defined there.
constexpr std::int64_t kLowestOpset = 7;
constexpr std::int64_t kHighestOpset = 21;

// The first byte of each ModelProto field but ir_version: its tag.
bool IsModelFieldTag(unsigned char byte) {
    // A tag is the field number shifted left by three, with the wire type in the low three bits:
    // 0x12 is field 2 with wire type 2, and 0x28 is field 5 with wire type 0. Field 20 gives 162,
    // which needs a second byte, so only its first byte, 0xA2, is compared.
    switch (byte) {
        case 0x12: case 0x1A: case 0x22: case 0x28: case 0x32: case 0x3A: case 0x42: case 0x72:
        case 0xA2: case 0xCA:  // fields 20 and 25, whose tags take two bytes
            return true;
        default: return false;
    }
}

// Sets `opset` from the import before its range is checked, so the caller may use it only when no
// error comes back.
std::optional<ReadError> CheckVersions(const onnx::ModelProto& model, std::int64_t& opset) {
    if (!model.has_ir_version() || model.ir_version() < kLowestIrVersion || model.ir_version() > kHighestIrVersion) {
        return OnnxError(KORVID2_E_BAD_VERSION,
                         "ONNX IR version " + std::to_string(model.ir_version()) + " is not supported; the reader "
                         "reads " + std::to_string(kLowestIrVersion) + " to " + std::to_string(kHighestIrVersion));
    }
    bool found = false;
    for (const onnx::OperatorSetIdProto& import : model.opset_import()) {
        // The empty domain and "ai.onnx" both name the default operator set. Imports of other
        // domains are passed over here, not refused.
        if (!import.domain().empty() && import.domain() != "ai.onnx") continue;
        // One import under each spelling counts as two, even when their versions agree.
        if (found) return OnnxError(KORVID2_E_ONNX_OPSET, "the default operator set is imported twice");
        found = true;
        opset = import.version();
    }
    if (!found) return OnnxError(KORVID2_E_ONNX_OPSET, "the model imports no version of the default operator set");
    if (opset < kLowestOpset || opset > kHighestOpset) {
        return OnnxError(KORVID2_E_ONNX_OPSET,
                         "operator set " + std::to_string(opset) + " is not supported; the reader reads " +
                             std::to_string(kLowestOpset) + " to " + std::to_string(kHighestOpset));
    }
    return std::nullopt;
}

// The names the writer keeps in the metadata, one per input or output.
std::optional<ReadError> ReadNames(const onnx::ModelProto& model, Network& network) {
    // Runs after the chain is built, because the names are counted against the inputs and outputs
    // of the finished network. Entries with other keys are ignored.
    for (const onnx::StringStringEntryProto& entry : model.metadata_props()) {
        const bool inputs = entry.key() == kOnnxInputNamesKey;
        if (!inputs && entry.key() != kOnnxOutputNamesKey) continue;
        std::vector<std::string> names = SplitOnnxNames(entry.value());
        const std::size_t count = inputs ? network.inputs : network.Outputs();
        if (names.size() != count) {
            return OnnxError(KORVID2_E_ONNX_ATTRIBUTE, "metadata " + Quote(entry.key()) + " holds " +
                                                           std::to_string(names.size()) + " names for " +
                                                           std::to_string(count) + " values");
        }
        // All names are checked before the list is moved into the network, so a refused list
        // leaves nothing behind.
        for (const std::string& name : names) {
            if (name.empty() || !IsPrintableUtf8(name)) {
                return OnnxError(KORVID2_E_ONNX_ATTRIBUTE, "metadata " + Quote(entry.key()) + " holds the name " +
                                                               Quote(name) + ", which is not printable UTF-8");
            }
        }
        (inputs ? network.input_names : network.output_names) = std::move(names);
    }
    return std::nullopt;
}

}  // namespace

bool IsOnnxHead(std::string_view head) {
    // 0x08 is the tag of field 1 as a varint, which is ir_version.
    if (head.size() < 2 || head[0] != '\x08') return false;
    const auto version = static_cast<unsigned char>(head[1]);
    // A set high bit would mean that the version goes on in another byte. The supported range is
    // not tested here: a head with version 127 passes, and CheckVersions later gives the proper
    // error.
    if (version == 0 || version >= 0x80) return false;
    return head.size() == 2 || IsModelFieldTag(static_cast<unsigned char>(head[2]));
}

ReadResult ParseOnnx(TextSource& source) {
    OnnxWireScan scan;
    // The scan comes first because it bounds what protobuf will allocate and leaves large raw_data
    // out of the skeleton that protobuf parses.
    if (std::optional<ReadError> error = ScanOnnxWire(source, scan)) return *error;
    onnx::ModelProto model;
    {
        google::protobuf::io::CodedInputStream stream(reinterpret_cast<const std::uint8_t*>(scan.skeleton.data()),
                                                      static_cast<int>(scan.skeleton.size()));
        stream.SetTotalBytesLimit(INT_MAX);
        // A little above the depth the scan allows, so that too deep a nesting is refused there,
        // with its byte offset, and not by protobuf without one.
        stream.SetRecursionLimit(static_cast<int>(kOnnxMaxNesting) + 8);
        // Parsing can also stop early without an error, so the stream must confirm that it reached
        // the end of the message.
        if (!model.ParseFromCodedStream(&stream) || !stream.ConsumedEntireMessage()) {
            return OnnxError(KORVID2_E_ONNX_MALFORMED, "not a readable ONNX model: protobuf cannot parse it");
        }
    }
    // Swapping with an empty string gives the memory back, where clear() could keep the capacity.
    std::string().swap(scan.skeleton);  // protobuf has its own copy now
    // Must be alive before BuildOnnxChain and until it is done: while it exists, ReadOnnxTensor on
    // this thread follows the references in the skeleton back into `source`.
    const OnnxTensorFile tensors(source);
    std::int64_t opset = 0;
    if (std::optional<ReadError> error = CheckVersions(model, opset)) return *error;
    if (!model.has_graph()) return OnnxError(KORVID2_E_ONNX_MALFORMED, "the model has no graph");
    const onnx::GraphProto& graph = model.graph();
    if (graph.sparse_initializer_size() > 0) {
        return OnnxError(KORVID2_E_ONNX_SPARSE, "sparse initializer " + Quote(graph.sparse_initializer(0).values().name()) +
                                                    ": sparse tensors are not supported");
    }
    ReadResult chain = BuildOnnxChain(graph, opset, scan.node_offsets);
    if (!chain.Ok()) return chain;
    Network network = std::move(chain).Value();
    if (std::optional<ReadError> error = ReadNames(model, network)) return *error;
    std::string problem;
    if (!IsConsistent(network, &problem)) {
        return OnnxError(KORVID2_E_ONNX_MALFORMED, "the model does not make a consistent network: " + problem);
    }
    return network;
}

// Large raw_data is referenced here too; the references then point into `bytes`.
ReadResult ParseOnnx(std::string_view bytes) {
    TextSource source(bytes);
    return ParseOnnx(source);
}

}  // namespace korvid2::detail
