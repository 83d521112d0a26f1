// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the FANN reader directly (the reader's entry
// point would refuse most of them by their first word). Besides the
// sanitizers' checks, a network it accepts must be consistent and fire,
// and a refusal must carry a reading code, a message and a position.
#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/fann/fann_parser.h"
#include "korvid2.h"
#include "korvid2/fire.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const korvid2::ReadResult read = korvid2::detail::ParseFann(text);
    if (read.Ok()) {
        Require(korvid2::IsConsistent(read.Value()));
        std::vector<double> in(read.Value().inputs, 0.5), out(read.Value().Outputs(), 0.0);
        Require(korvid2::Fire(read.Value(), in, out));
    } else {
        const korvid2::ReadError& error = read.Error();
        if (error.code == KORVID2_E_NO_MEMORY) return 0;
        Require(error.code <= KORVID2_E_EMPTY && error.code >= KORVID2_E_BAD_LAYOUT);
        Require(!error.message.empty());
        Require(error.line >= 1 && error.column >= 1);
    }
    return 0;
}
