// SPDX-License-Identifier: MIT
#include "io/text_scanner.h"

#include <algorithm>
#include <cstring>

namespace korvid2::detail {

namespace {

// WordFrom for a text held whole in memory (every small file): straight
// on its bytes, without a view of the source at each step.
std::string_view WordInMemory(std::string_view text, std::size_t p) {
    const std::size_t begin = std::min(p, text.size());
    // One byte past kMaxWordLength is let in, so that a word that is too long comes back as
    // kMaxWordLength + 1 bytes and the caller can tell it from one of just the permitted length.
    const std::size_t limit = std::min(text.size(), begin + kMaxWordLength + 1);
    std::size_t end = begin;
    while (end < limit && !EndsWord(text[end])) ++end;
    return text.substr(begin, end - begin);
}

}  // namespace

std::size_t SkipSpaceIn(std::string_view text, std::size_t p) {
    const std::size_t size = text.size();
    while (p < size) {
        const char c = text[p];
        if (IsBlank(c)) {
            ++p;
        } else if (c == '#') {
            const void* line_end = std::memchr(text.data() + p, '\n', size - p);
            // A comment on the last line may lack its line break; it then runs to the end of the
            // text.
            if (line_end == nullptr) return size;
            p = static_cast<std::size_t>(static_cast<const char*>(line_end) - text.data()) + 1;
        } else {
            break;
        }
    }
    return p;
}

std::size_t SkipSpace(TextSource& source, std::size_t p) {
    if (source.Memory() != nullptr) return SkipSpaceIn({source.Memory(), source.Size()}, p);
    // Kept across views, since a comment can begin in one view and end several views later.
    bool in_comment = false;
    for (;;) {
        const std::string_view bytes = source.View(p);
        // The end of the text, or the point where a read found the file to end; an unfinished
        // comment ends here too.
        if (bytes.empty()) return p;
        std::size_t i = 0;
        while (i < bytes.size()) {
            if (in_comment) {
                const void* line_end = std::memchr(bytes.data() + i, '\n', bytes.size() - i);
                if (line_end == nullptr) {
                    i = bytes.size();
                    break;
                }
                i = static_cast<std::size_t>(static_cast<const char*>(line_end) - bytes.data()) + 1;
                in_comment = false;
            } else if (IsBlank(bytes[i])) {
                ++i;
            } else if (bytes[i] == '#') {
                in_comment = true;
                ++i;
            } else {
                return p + i;
            }
        }
        // The whole view was blanks and comments. It held at least one byte, so each round moves
        // on and the loop ends.
        p += i;
    }
}

std::string_view WordFrom(TextSource& source, std::size_t p) {
    if (source.Memory() != nullptr) return WordInMemory({source.Memory(), source.Size()}, p);
    std::size_t length = 0;
    std::string_view bytes = source.View(p);
    for (;;) {
        // `length` carries over between rounds: each new view starts at `p` again, so the bytes
        // already checked need no second look.
        const std::size_t limit = std::min(bytes.size(), kMaxWordLength + 1);
        while (length < limit && !EndsWord(bytes[length])) ++length;
        // The word ends inside the view, or the text ends with it, or it is too long.
        if (length < bytes.size() || p + bytes.size() >= source.Size() || length > kMaxWordLength) {
            return bytes.substr(0, length);
        }
        // Here the word fills the view, so more than `length` bytes must be asked for. A word cut
        // after 5 bytes asks for 11; the cap still exceeds `length`, which is at most
        // kMaxWordLength here.
        bytes = source.View(p, std::min(2 * length + 1, kMaxWordLength + 1));
        if (bytes.size() <= length) return bytes.substr(0, length);  // the file was found shorter
    }
}

void TextScanner::SkipSpace() { position_ = detail::SkipSpace(source_, position_); }

Word TextScanner::Next() {
    SkipSpace();
    const std::size_t start = position_;
    const std::string_view word = WordFrom(source_, start);
    if (word.size() > kMaxWordLength && !long_word_) long_word_ = start;
    // After a word that is too long this stands inside it, and the following call gives its
    // remainder as another word. That is why only the first such offset is kept.
    position_ = start + word.size();
    return {word, start};
}

Word TextScanner::Peek() {
    const std::size_t saved = position_;
    const Word word = Next();
    position_ = saved;
    return word;
}

TextPosition PositionOf(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_break = before.rfind('\n');
    const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
    return {line, offset - line_start + 1};
}

// Counts from the start of the text, a view at a time. This moves the source's window, so views
// and words taken earlier may no longer be valid.
TextPosition PositionOf(TextSource& source, std::size_t offset) {
    if (source.Memory() != nullptr) return PositionOf(std::string_view(source.Memory(), source.Size()), offset);
    offset = std::min(offset, source.Size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t p = 0; p < offset;) {
        // Cut at `offset`, so that line breaks at or after it are not counted.
        const std::string_view bytes = source.View(p).substr(0, offset - p);
        if (bytes.empty()) break;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                ++line;
                // An offset in the text, not in the view, as the line may have started several
                // views back.
                line_start = p + i + 1;
            }
        }
        p += bytes.size();
    }
    return {line, offset - line_start + 1};
}

}  // namespace korvid2::detail
