// SPDX-License-Identifier: MIT
// Text from a user or a file, made safe to show in a message. The runtime's
// messages and the korvid2 tool's quote with these, so that both show the
// same bytes the same way.
#pragma once

#include <string>
#include <string_view>

namespace korvid2 {

// `text` with every control character (C0, DEL, C1) and every byte that is
// not part of well-formed UTF-8 written as \xHH, one for each byte, so that
// a message never carries them to a terminal. Every other character stays
// as it is, multi-byte characters whole.
std::string Printable(std::string_view text);

// "word" in double quotes and Printable: at most 40 bytes of the word,
// followed by "..." when it is longer, and never cut inside a character.
std::string Quote(std::string_view word);

}  // namespace korvid2
