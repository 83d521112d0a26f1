// SPDX-License-Identifier: MIT
#include "korvid2/reader.h"

#include <new>

#include "formats/formats.h"
#include "korvid2.h"
#include "io/read_source.h"

namespace korvid2 {
namespace detail {
namespace {

// The format is chosen from the head before any byte order mark is skipped, so FormatOf sees the
// mark too.
ReadResult Parse(TextSource& source) {
    const std::string_view head = source.View(0, kHeadSize).substr(0, kHeadSize);
    const FileFormat* const format = FormatOf(head);
    if (head.starts_with(kByteOrderMark)) source.Skip(kByteOrderMark.size());
    // Tested ahead of the format, so an empty source reports KORVID2_E_EMPTY and not
    // KORVID2_E_BAD_MAGIC.
    if (source.Size() == 0) return ReadError{KORVID2_E_EMPTY, 1, 1, "the file is empty"};
    if (format == nullptr) {
        return ReadError{KORVID2_E_BAD_MAGIC, 1, 1,
                         "not a network file: it must begin with KORVID2-DEF, with FANN_FLO_2.1 as FANN saves "
                         "networks, or be an ONNX model"};
    }
    // Only std::bad_alloc becomes a result here; any other exception passes on to the caller.
    try {
        ReadResult result = format->parse(source);
        if (!result.Ok()) return result;
        Network network = std::move(result).Value();
        network.source_format = format->name;
        return network;
    } catch (const std::bad_alloc&) {
        return ReadError{KORVID2_E_NO_MEMORY, 0, 0, "out of memory"};
    }
}

}  // namespace

ReadResult ReadFromSource(TextSource& source) {
    ReadResult result = Parse(source);
    // Failure is checked only after parsing and overrides either outcome: a short read can look
    // like a truncated file, or even like a complete network.
    if (!source.Failed()) return result;
    if (source.SystemError() != 0) {
        return ReadError{KORVID2_E_UNREADABLE, 0, 0, "file cannot be read", source.SystemError()};
    }
    // The source failed with no system error code to pass on.
    return ReadError{KORVID2_E_UNREADABLE, 0, 0, kFileChanged};
}

}  // namespace detail

ReadResult ReadNetwork(std::string_view text) {
    detail::TextSource source(text);
    return detail::ReadFromSource(source);
}

}  // namespace korvid2
