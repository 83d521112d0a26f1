// SPDX-License-Identifier: MIT
#include "text_scanner.h"

#include <algorithm>

namespace korvid2::detail {

// Walks a text by a single offset, handing out words as views into it with the place each starts.
// PositionOf turns such an offset into a line and column.
void TextScanner::SkipSpace() {
    const std::size_t size = text_.size();
    while (position_ < size) {
        const char c = text_[position_];
        if (IsBlank(c)) {
            ++position_;
        } else if (c == '#') {
            const std::size_t line_end = text_.find('\n', position_);
            position_ = line_end == std::string_view::npos ? size : line_end + 1;
        } else {
            return;
        }
    }
}

Word TextScanner::Next() {
    SkipSpace();
    const std::size_t start = position_;
    while (position_ < text_.size() && !EndsWord(text_[position_])) ++position_;
    // At the end of the text this is an empty view whose offset is the text's size.
    return {text_.substr(start, position_ - start), start};
}

Word TextScanner::Peek() {
    const std::size_t saved = position_;
    const Word word = Next();
    position_ = saved;
    return word;
}

TextPosition PositionOf(std::string_view text, std::size_t offset) {
    // An offset past the end counts as the end itself.
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_break = before.rfind('\n');
    const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
    return {line, offset - line_start + 1};
}

}  // namespace korvid2::detail
