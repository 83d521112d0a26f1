// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the ONNX reader. Besides the sanitizers' checks
// (and protobuf's own, which abort on a bad index), a network it accepts
// must be consistent, fire, and write as .def and ONNX that read back to
// the same outputs; a refusal must carry a message.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "korvid2.h"
#include "korvid2/def_writer.h"
#include "korvid2/fire.h"
#include "korvid2/onnx_writer.h"
#include "korvid2/reader.h"
#include "formats/onnx/onnx_reader.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const korvid2::ReadResult read = korvid2::detail::ParseOnnx(bytes);
    if (read.Ok()) {
        const korvid2::Network& net = read.Value();
        Require(korvid2::IsConsistent(net));
        std::vector<double> in(net.inputs, 0.5), out(net.Outputs(), 0.0);
        Require(korvid2::Fire(net, in, out));
        // What is read writes as .def and, where ONNX holds it, as ONNX,
        // and reads back to the same outputs, bit for bit.
        const korvid2::ReadResult def = korvid2::ReadNetwork(korvid2::DefText(net));
        Require(def.Ok());
        std::vector<double> again(net.Outputs(), 0.0);
        Require(korvid2::Fire(def.Value(), in, again) && SameBits(out, again));
        std::string bytes;
        if (const auto error = korvid2::WriteOnnx(net, korvid2::OnnxPrecision::Double, bytes)) {
            Require(error->code == KORVID2_E_ONNX_INEXPRESSIBLE);
        } else {
            const korvid2::ReadResult onnx = korvid2::detail::ParseOnnx(bytes);
            Require(onnx.Ok());
            std::fill(again.begin(), again.end(), 0.0);
            Require(korvid2::Fire(onnx.Value(), in, again) && SameBits(out, again));
        }
    } else {
        Require(read.Error().code < 0 && !read.Error().message.empty());
        Require(read.Error().line == 0);
    }
    return 0;
}
