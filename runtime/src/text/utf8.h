// SPDX-License-Identifier: MIT
// Whether a word is text that can be shown as it stands.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvid2::detail {

// True for well-formed UTF-8 (no overlong forms, surrogates or code points
// beyond U+10FFFF) without control characters (C0, DEL or C1), which could
// drive a terminal that shows the word.
bool IsPrintableUtf8(std::string_view word);

// The length in bytes of the printable character at `text[i]` (i within
// the text), or 0 when the bytes there are malformed or a control character.
std::size_t PrintableCharacterAt(std::string_view text, std::size_t i);

}  // namespace korvid2::detail
