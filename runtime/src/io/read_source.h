// SPDX-License-Identifier: MIT
// The one parse core behind every way of reading a network: a text in
// memory (ReadNetwork), a file (ReadNetworkFile), or any other ByteReader
// (tests hand a text out in small pieces).
#pragma once

#include <cstddef>
#include <string_view>

#include "korvid2/reader.h"
#include "io/text_source.h"

namespace korvid2::detail {

// The message of KORVID2_E_UNREADABLE for a file that was found shorter
// than it was at its open while it was read.
inline constexpr const char* kFileChanged = "the file changed while it was read: it is shorter than it was";

// Recognises the format and parses. When a read came up short or failed
// (the file shrank or could not be read while it was read), the result is
// that error, KORVID2_E_UNREADABLE, whatever the parser made of the bytes.
ReadResult ReadFromSource(TextSource& source);

}  // namespace korvid2::detail
