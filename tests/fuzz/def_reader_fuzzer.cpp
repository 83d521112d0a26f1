// Feeds arbitrary bytes to the reader's memory entry point. Besides the
// sanitizers' checks, a network it accepts must be consistent and fire,
// and a refusal must carry a reading code and a message.
#include <cstdint>
#include <string_view>
#include <vector>

#include "korvid2.h"
#include "korvid2/fire.h"
#include "korvid2/reader.h"
#include "onnx_reader.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

void CheckNetwork(const korvid2::Network& net) {
    Require(korvid2::IsConsistent(net));
    std::vector<double> in(KORVID2_SLOTS, 0.5), out(KORVID2_SLOTS, 0.0);
    Require(korvid2::Fire(net, in, out));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const korvid2::ReadResult read = korvid2::ReadNetwork(text);
    if (read.Ok()) {
        CheckNetwork(read.Value());
    } else {
        const korvid2::ReadError& error = read.Error();
        if (error.code == KORVID2_E_NO_MEMORY) return 0;
        Require(!error.message.empty());
        // Bytes that begin as an ONNX model go to its reader (its own fuzz
        // target), whose errors have no place in a text.
        if (korvid2::detail::IsOnnxHead(text)) {
            Require(error.line == 0);
            return 0;
        }
        // Bytes that begin as another format go to its reader and may get its codes.
        const bool reading = error.code <= KORVID2_E_EMPTY && error.code >= KORVID2_E_BAD_LAYOUT;
        const bool onnx = error.code <= KORVID2_E_ONNX_MALFORMED && error.code > KORVID2_E_ONNX_INEXPRESSIBLE;
        Require(reading || onnx);
        Require(error.line >= 1 && error.column >= 1);
    }
    return 0;
}
