// Splitting a definition text into words: whitespace separates words, "#"
// starts a comment that runs to the end of its line.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvid2::detail {

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline bool EndsWord(char c) { return IsBlank(c) || c == '#'; }

// One word and where it starts; an empty word stands for the end of the text.
struct Word {
    std::string_view text;
    std::size_t offset = 0;

    bool AtEnd() const { return text.empty(); }
};

class TextScanner {
public:
    explicit TextScanner(std::string_view text, std::size_t position = 0)
        : text_(text), position_(position) {}

    // Moves past blanks and comments.
    void SkipSpace();
    // The next word (consumed), or an empty word at the end of the text.
    Word Next();
    // The next word without consuming it.
    Word Peek();
    std::size_t Position() const { return position_; }
    void SetPosition(std::size_t position) { position_ = position; }
    std::string_view Text() const { return text_; }

private:
    std::string_view text_;
    std::size_t position_;
};

// 1-based line and column (in bytes) of an offset; lines end at "\n".
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
};
TextPosition PositionOf(std::string_view text, std::size_t offset);

}  // namespace korvid2::detail
