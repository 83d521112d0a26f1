/*
 * Finds the parser for a text by its first word: FormatOf drops a byte-order mark, cuts the text
 * at the first character that ends a word, and returns the first known format that recognises the
 * piece.
 */
#include "formats.h"

#include <array>

#include "def_parser.h"
#include "text_scanner.h"

namespace korvid2::detail {

std::span<const FileFormat> KnownFormats() {
    static constexpr std::array kFormats{
        FileFormat{"KORVID2-DEF 1", &IsDefFirstWord, &ParseDef},
    };
    return kFormats;
}

const FileFormat* FormatOf(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    std::size_t end = 0;
    while (end < text.size() && !EndsWord(text[end])) ++end;
    for (const FileFormat& format : KnownFormats()) {
        if (format.recognises(text.substr(0, end))) return &format;
    }
    return nullptr;
}

}  // namespace korvid2::detail
