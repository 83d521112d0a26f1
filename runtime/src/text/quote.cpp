// SPDX-License-Identifier: MIT
#include "korvid2/quote.h"

#include "text/utf8.h"

namespace korvid2 {
namespace {

constexpr std::size_t kLongestQuoted = 40;

void AppendEscaped(std::string& out, unsigned char byte) {
    constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

// Appends the character or stray byte at `text[i]`, made printable, if it
// ends within `limit` bytes of the text; returns the bytes it took, 0 when
// it would pass the limit.
std::size_t AppendPrintableAt(std::string& out, std::string_view text, std::size_t i, std::size_t limit) {
    const std::size_t length = detail::PrintableCharacterAt(text, i);
    if (i + (length == 0 ? 1 : length) > limit) return 0;
    if (length == 0) {
        AppendEscaped(out, static_cast<unsigned char>(text[i]));
        return 1;
    }
    out.append(text, i, length);
    return length;
}

}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) i += AppendPrintableAt(out, text, i, text.size());
    return out;
}

std::string Quote(std::string_view word) {
    std::string quoted = "\"";
    std::size_t i = 0;
    while (i < word.size()) {
        const std::size_t taken = AppendPrintableAt(quoted, word, i, kLongestQuoted);
        if (taken == 0) break;
        i += taken;
    }
    if (i < word.size()) quoted += "...";
    quoted += '"';
    return quoted;
}

}  // namespace korvid2
