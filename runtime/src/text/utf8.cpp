// SPDX-License-Identifier: MIT
#include "text/utf8.h"

namespace korvid2::detail {
namespace {

// The lead bytes of sequences longer than one byte.
struct LeadByte {
    unsigned char first, last;  // range of the lead byte
    std::size_t length;         // bytes in the sequence
    unsigned char bits;         // mask of the code point's bits in the lead byte
    long smallest;              // code points below this would be overlong
};

constexpr LeadByte kLeadBytes[] = {
    {0xC2, 0xDF, 2, 0x1F, 0x80},
    {0xE0, 0xEF, 3, 0x0F, 0x800},
    {0xF0, 0xF4, 4, 0x07, 0x10000},
};

// The code point of the sequence at `word[i]`, or -1 when it is malformed;
// `length` receives the sequence's length in bytes.
long DecodeAt(std::string_view word, std::size_t i, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(word[i]);
    length = 1;
    if (lead < 0x80) return lead;
    for (const LeadByte& kind : kLeadBytes) {
        if (lead < kind.first || lead > kind.last) continue;
        if (word.size() - i < kind.length) return -1;
        long code = lead & kind.bits;
        for (std::size_t k = 1; k < kind.length; ++k) {
            const auto next = static_cast<unsigned char>(word[i + k]);
            if ((next & 0xC0) != 0x80) return -1;
            code = (code << 6) | (next & 0x3F);
        }
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        if (code < kind.smallest || surrogate || code > 0x10FFFF) return -1;
        length = kind.length;
        return code;
    }
    return -1;  // a continuation byte, or a lead byte no sequence has
}

bool IsControl(long code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

}  // namespace

std::size_t PrintableCharacterAt(std::string_view text, std::size_t i) {
    std::size_t length = 0;
    const long code = DecodeAt(text, i, length);
    return code < 0 || IsControl(code) ? 0 : length;
}

bool IsPrintableUtf8(std::string_view word) {
    for (std::size_t i = 0, length = 0; i < word.size(); i += length) {
        length = PrintableCharacterAt(word, i);
        if (length == 0) return false;
    }
    return true;
}

}  // namespace korvid2::detail
