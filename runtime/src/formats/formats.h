// SPDX-License-Identifier: MIT
// The file formats the reader knows, one entry of KnownFormats() each: how
// to recognise the format from the first bytes of a file (text formats by
// its first word), and its parser. Every parser yields the same network
// model, so a reader for a further format (FANN's, beside the .def text and
// ONNX) is one more entry here, and OPENNET, the tool and every other
// caller read it with no change of their own.
#pragma once

#include <span>
#include <string_view>

#include "korvid2/reader.h"
#include "io/text_source.h"

namespace korvid2::detail {

struct FileFormat {
    std::string_view name;
    // Whether a file that begins with `head` (a byte-order mark not yet
    // removed) is in this format.
    bool (*recognises)(std::string_view head);
    // Parses the whole file (for text formats any byte-order mark already
    // skipped). A parser that needs the file in one piece asks the source
    // for it whole.
    ReadResult (*parse)(TextSource& source);
};

std::span<const FileFormat> KnownFormats();

// The format of a text (any byte-order mark not yet removed) by its first
// bytes, or null. The first kHeadSize bytes of a file are enough to tell.
const FileFormat* FormatOf(std::string_view head);
inline constexpr std::size_t kHeadSize = 64;

// What text formats skip at the start of a text.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The first word of a text, after any byte-order mark.
std::string_view FirstWord(std::string_view head);

}  // namespace korvid2::detail
