// The file formats the reader knows. Each is recognised by the first word
// of the file and has its own parser; all yield the same network model.
#pragma once

#include <span>
#include <string_view>

#include "korvid2/reader.h"

namespace korvid2::detail {

struct FileFormat {
    std::string_view name;
    // Whether a file whose first word is `first_word` is in this format.
    bool (*recognises)(std::string_view first_word);
    // Parses the whole text (any byte-order mark already removed).
    ReadResult (*parse)(std::string_view text);
};

std::span<const FileFormat> KnownFormats();

// The format of a text (any byte-order mark not yet removed) by its first
// word, or null. The beginning of a file is enough to tell.
const FileFormat* FormatOf(std::string_view text);

// What FormatOf skips at the start of a text.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace korvid2::detail
