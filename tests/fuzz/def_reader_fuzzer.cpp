// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the reader, from memory and through the file
// reader (the bytes in a memory file). Besides the sanitizers' checks, a
// network it accepts must be consistent and fire, a refusal must carry a
// reading code and a message, and both ways must read the same network or
// refuse with the same error. Run with -max_len=300000 (scripts/fuzz.sh
// does, with large seeds), it reaches the reader's parallel number blocks.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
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

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool SameScaling(const korvid2::Scaling& a, const korvid2::Scaling& b) {
    if (a.index() != b.index()) return false;
    if (const auto* x = std::get_if<korvid2::MinMaxScaling>(&a)) {
        const auto& y = std::get<korvid2::MinMaxScaling>(b);
        return x->low == y.low && x->high == y.high && SameBits(x->min, y.min) && SameBits(x->max, y.max);
    }
    if (const auto* x = std::get_if<korvid2::StandardScaling>(&a)) {
        const auto& y = std::get<korvid2::StandardScaling>(b);
        return SameBits(x->mean, y.mean) && SameBits(x->sd, y.sd);
    }
    return true;
}

bool SameNetwork(const korvid2::Network& a, const korvid2::Network& b) {
    if (a.inputs != b.inputs || a.layers.size() != b.layers.size() || a.input_names != b.input_names ||
        a.output_names != b.output_names || !SameScaling(a.input_scaling, b.input_scaling) ||
        !SameScaling(a.output_scaling, b.output_scaling)) {
        return false;
    }
    for (std::size_t l = 0; l < a.layers.size(); ++l) {
        const korvid2::Layer& x = a.layers[l];
        const korvid2::Layer& y = b.layers[l];
        if (x.size != y.size || x.inputs != y.inputs || x.reads != y.reads || x.activation != y.activation ||
            x.parameters.a != y.parameters.a || x.parameters.b != y.parameters.b ||
            x.neuron_activations != y.neuron_activations || !SameBits(x.steepness, y.steepness) ||
            !SameBits(x.weights, y.weights) || !SameBits(x.biases, y.biases)) {
            return false;
        }
    }
    return true;
}

// The same bytes read as a file: a memory file, named by its descriptor.
korvid2::ReadResult ReadAsFile(std::string_view text) {
    const int fd = ::memfd_create("def_reader_fuzzer", MFD_CLOEXEC);
    Require(fd >= 0);
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        Require(wrote > 0);
        done += static_cast<std::size_t>(wrote);
    }
    korvid2::ReadResult read = korvid2::ReadNetworkFile("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const korvid2::ReadResult read = korvid2::ReadNetwork(text);
    const korvid2::ReadResult from_file = ReadAsFile(text);
    Require(read.Ok() == from_file.Ok());
    if (read.Ok()) {
        Require(SameNetwork(read.Value(), from_file.Value()));
    } else {
        const korvid2::ReadError& a = read.Error();
        const korvid2::ReadError& b = from_file.Error();
        Require(a.code == b.code && a.line == b.line && a.column == b.column && a.message == b.message);
    }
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
