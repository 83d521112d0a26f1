// SPDX-License-Identifier: MIT
// Splitting a definition text into words: whitespace separates words, "#"
// starts a comment that runs to the end of its line.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "korvid2/limits.h"

#include "io/text_source.h"

namespace korvid2::detail {

// What each byte is to the word splitter; a table, because the split
// runs over every byte of large files.
enum class ByteKind : unsigned char { Word, Blank, Comment };

struct ByteKinds {
    ByteKind kind[256];

    constexpr ByteKinds() : kind() {
        for (ByteKind& k : kind) k = ByteKind::Word;
        for (const unsigned char c : {' ', '\t', '\n', '\r', '\f', '\v'}) kind[c] = ByteKind::Blank;
        kind[static_cast<unsigned char>('#')] = ByteKind::Comment;
    }
};

inline constexpr ByteKinds kByteKinds;

inline ByteKind KindOf(char c) { return kByteKinds.kind[static_cast<unsigned char>(c)]; }
inline bool IsBlank(char c) { return KindOf(c) == ByteKind::Blank; }
inline bool EndsWord(char c) { return KindOf(c) != ByteKind::Word; }

// The first position at or after p in a text held in memory that is not
// a blank nor in a comment (text.size() at the end).
std::size_t SkipSpaceIn(std::string_view text, std::size_t p);

// One word and where it starts; an empty word stands for the end of the
// text. Its bytes are the source's: valid until the source is read further.
struct Word {
    std::string_view text;
    std::size_t offset = 0;

    bool AtEnd() const { return text.empty(); }
};

class TextScanner {
public:
    explicit TextScanner(TextSource& source, std::size_t position = 0) : source_(source), position_(position) {}

    // Moves past blanks and comments.
    void SkipSpace();
    // The next word (consumed), or an empty word at the end of the text.
    Word Next();
    // The next word without consuming it.
    Word Peek();
    std::size_t Position() const { return position_; }
    // Where the first word longer than kMaxWordLength that Next met starts
    // (it gave only its first kMaxWordLength + 1 bytes), if any.
    std::optional<std::size_t> LongWord() const { return long_word_; }
    void SetPosition(std::size_t position) { position_ = position; }
    TextSource& Source() const { return source_; }

private:
    TextSource& source_;
    std::size_t position_;
    std::optional<std::size_t> long_word_;
};

// Where the blanks and comments from `p` on end.
std::size_t SkipSpace(TextSource& source, std::size_t p);
// The whole word that starts at `p` (empty at a blank or the end), or of
// a word longer than kMaxWordLength its first kMaxWordLength + 1 bytes.
std::string_view WordFrom(TextSource& source, std::size_t p);

// 1-based line and column (in bytes) of an offset; lines end at "\n".
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
};
TextPosition PositionOf(std::string_view text, std::size_t offset);
TextPosition PositionOf(TextSource& source, std::size_t offset);

}  // namespace korvid2::detail
