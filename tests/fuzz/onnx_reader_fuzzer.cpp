// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the ONNX reader. Besides the sanitizers' checks
// (and protobuf's own, which abort on a bad index), a network it accepts
// must be consistent and fire, and a refusal must carry a message.
#include <cstdint>
#include <string_view>
#include <vector>

#include "korvid2.h"
#include "korvid2/fire.h"
#include "formats/onnx/onnx_reader.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const korvid2::ReadResult read = korvid2::detail::ParseOnnx(bytes);
    if (read.Ok()) {
        const korvid2::Network& net = read.Value();
        Require(korvid2::IsConsistent(net));
        std::vector<double> in(KORVID2_SLOTS, 0.5), out(KORVID2_SLOTS, 0.0);
        Require(korvid2::Fire(net, in, out));
    } else {
        Require(read.Error().code < 0 && !read.Error().message.empty());
        Require(read.Error().line == 0);
    }
    return 0;
}
