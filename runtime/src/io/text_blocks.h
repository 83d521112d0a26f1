// SPDX-License-Identifier: MIT
// A long stretch of a text read a bounded block at a time, each block held
// in one piece for the threads that then convert it: the text itself when
// it is in memory, else one buffer, read by all threads at once and used
// again for the next block. A block's reading and its conversion do not
// overlap, so a stretch of any length costs one block of memory.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "io/text_source.h"

namespace korvid2::detail {

class TextBlocks {
public:
    explicit TextBlocks(const TextSource& source) : source_(source) {}

    // [at, at + bytes) of the text, clipped at its end, in one piece; shorter
    // when a read came up short (the source's Failed() then tells). Valid
    // until the next Read.
    std::string_view Read(std::size_t at, std::size_t bytes);

private:
    const TextSource& source_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
};

}  // namespace korvid2::detail
