// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the reader, from memory, through the file
// reader (the bytes in a memory file), and through windows of a few bytes
// and of a few kilobytes, as files of 1 MiB and more are read. Besides the
// sanitizers' checks, a network it accepts must be consistent and fire, a
// refusal must carry a reading code and a message, and every way must read
// the same network or refuse with the same error. Run with -max_len=300000
// (scripts/fuzz.sh does, with large seeds), it reaches the reader's
// parallel number blocks, and their windowed reading too.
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
#include "formats/onnx/onnx_reader.h"
#include "support/random_network.h"
#include "io/read_source.h"
#include "support/piece_reader.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

void CheckNetwork(const korvid2::Network& net) {
    Require(korvid2::IsConsistent(net));
    std::vector<double> in(net.inputs, 0.5), out(net.Outputs(), 0.0);
    Require(korvid2::Fire(net, in, out));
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

// The same network (every field, numbers bit for bit) or the same error.
void RequireSameRead(const korvid2::ReadResult& a, const korvid2::ReadResult& b) {
    Require(korvid2::test::SameRead(a, b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const korvid2::ReadResult read = korvid2::ReadNetwork(text);
    RequireSameRead(read, ReadAsFile(text));
    // A window, blocks and reads of 1 to 7 bytes put a boundary in nearly
    // every word; a window of a few kilobytes, as a file's, lets the number
    // blocks' fast path run.
    RequireSameRead(read, korvid2::test::ReadInPieces(text, 1 + size % 7, 1 + size % 5, 1 + size % 3));
    RequireSameRead(read, korvid2::test::ReadInPieces(text, 4096 + size % 61, 256 + size % 999));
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
