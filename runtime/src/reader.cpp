// SPDX-License-Identifier: MIT
#include "korvid2/reader.h"

#include <new>

#include "formats.h"
#include "korvid2.h"

namespace korvid2 {

// Picks a parser by how the text begins, runs it and labels the network with the format's name.
// Refusals and parse errors come back in the result, and running out of memory while parsing is
// turned into one too.
ReadResult ReadNetwork(std::string_view text) {
    const detail::FileFormat* const format = detail::FormatOf(text);
    if (text.starts_with(detail::kByteOrderMark)) text.remove_prefix(detail::kByteOrderMark.size());
    // Tested before the format, so that a text of nothing but a byte order mark is reported as
    // empty.
    if (text.empty()) return ReadError{KORVID2_E_EMPTY, 1, 1, "the file is empty"};
    if (format == nullptr) {
        return ReadError{KORVID2_E_BAD_MAGIC, 1, 1,
                         "not a network file: it must begin with KORVID2-DEF, or with FANN_FLO_2.1 as FANN saves "
                         "networks"};
    }
    try {
        ReadResult result = format->parse(text);
        if (!result.Ok()) return result;
        Network network = std::move(result).Value();
        network.source_format = format->name;
        return network;
    } catch (const std::bad_alloc&) {
        return ReadError{KORVID2_E_NO_MEMORY, 0, 0, "out of memory"};
    }
}

}  // namespace korvid2
