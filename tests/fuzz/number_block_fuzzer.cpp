// SPDX-License-Identifier: MIT
// The reader's runs of numbers against ParseNumber, the standard library's
// converter: the input is split into words as the reader splits them
// (blanks, and comments to the end of a line), and a run of that many
// numbers must give each word's bits up to the first word ParseNumber
// refuses, and there that refusal's code and place. The quick ways (plain
// decimals, fast_float) must never tell otherwise, wherever a word lies
// in the text, right up to its end, also when the text is read through a
// window.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "korvid2.h"
#include "korvid2/numbers.h"
#include "io/number_block.h"
#include "io/text_scanner.h"
#include "io/text_source.h"
#include "support/piece_reader.h"

namespace {

using korvid2::NumberStatus;
using korvid2::detail::BlockResult;

void Require(bool condition, const char* what, std::string_view word) {
    if (condition) return;
    std::fprintf(stderr, "number block fuzzer: %s: \"%.*s\"\n", what, static_cast<int>(word.size()), word.data());
    __builtin_trap();
}

bool NoKeywords(std::string_view) { return false; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    korvid2::detail::TextSource split(text);  // held whole: its words stay valid
    korvid2::detail::TextScanner scanner(split);
    std::vector<korvid2::detail::Word> words;
    for (korvid2::detail::Word word = scanner.Next(); !word.AtEnd(); word = scanner.Next()) words.push_back(word);
    if (words.empty()) return 0;
    // The text held whole, or read through a window as a file is (of a
    // size the input's first byte picks), with all that window's edges.
    korvid2::detail::TextSource whole(text);
    const korvid2::test::PieceReader pieces(text, 1 + data[0] % 5);
    korvid2::detail::TextSource windowed(pieces, text.size(), korvid2::detail::ReadSizes{1u + data[0] % 128u, 1u + data[0] % 64u});
    std::vector<double> out(words.size());
    const BlockResult result =
        korvid2::detail::ReadNumberBlock(data[0] < 128 ? whole : windowed, 0, words.size(), out.data(), &NoKeywords);
    for (std::size_t i = 0; i < words.size(); ++i) {
        double expected = 0.0;
        const NumberStatus status = korvid2::ParseNumber(words[i].text, expected);
        if (status != NumberStatus::Ok) {
            const std::int16_t code =
                status == NumberStatus::NotFinite ? KORVID2_E_NOT_FINITE : KORVID2_E_NOT_A_NUMBER;
            Require(result.code == code, "another refusal", words[i].text);
            Require(result.offset == words[i].offset && result.parsed == i, "refused elsewhere", words[i].text);
            return 0;
        }
        Require(result.code == 0 || result.parsed > i, "a number was refused", words[i].text);
        Require(std::memcmp(&out[i], &expected, sizeof expected) == 0, "a number read with another value",
                words[i].text);
    }
    const korvid2::detail::Word& last = words.back();
    Require(result.code == 0 && result.end == last.offset + last.text.size(), "the run ends elsewhere", last.text);
    return 0;
}
