// SPDX-License-Identifier: MIT
// A text read as a file is, but handed out in small pieces: every window,
// block and read boundary of the reader falls where a test wants it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "io/read_source.h"
#include "io/text_source.h"
#include "korvid2/reader.h"

namespace korvid2::test {

// Each read gives at most `piece` bytes of `text`.
class PieceReader final : public detail::ByteReader {
public:
    PieceReader(std::string_view text, std::size_t piece) : text_(text), piece_(std::max<std::size_t>(piece, 1)) {}

    long ReadAt(std::size_t at, char* out, std::size_t count) const override {
        if (at >= text_.size()) return 0;
        const std::size_t n = std::min({count, piece_, text_.size() - at});
        std::memcpy(out, text_.data() + at, n);
        return static_cast<long>(n);
    }

private:
    std::string_view text_;
    std::size_t piece_;
};

// `text` read through a window of `window` bytes, its long runs of numbers
// in blocks of `block` bytes, every read giving at most `piece` bytes.
inline ReadResult ReadInPieces(std::string_view text, std::size_t window, std::size_t block = 1 << 20,
                               std::size_t piece = 4096) {
    const PieceReader reader(text, piece);
    detail::TextSource source(reader, text.size(), detail::ReadSizes{window, block});
    return detail::ReadFromSource(source);
}

}  // namespace korvid2::test
