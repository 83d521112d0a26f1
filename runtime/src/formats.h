// The file formats the reader knows. Each is recognised by the first bytes
// of the file (text formats by its first word) and has its own parser; all
// yield the same network model.
#pragma once

#include <span>
#include <string_view>

#include "korvid2/reader.h"

namespace korvid2::detail {

struct FileFormat {
    std::string_view name;
    // Whether a file that begins with `head` (a byte-order mark not yet
    // removed) is in this format.
    bool (*recognises)(std::string_view head);
    // Parses the whole file (for text formats any byte-order mark already
    // removed).
    ReadResult (*parse)(std::string_view text);
};

std::span<const FileFormat> KnownFormats();

// The format of a text (any byte-order mark not yet removed) by its first
// bytes, or null. The beginning of a file is enough to tell.
const FileFormat* FormatOf(std::string_view text);

// What text formats skip at the start of a text.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The first word of a text, after any byte-order mark.
std::string_view FirstWord(std::string_view head);

}  // namespace korvid2::detail
