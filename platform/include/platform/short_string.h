// SPDX-License-Identifier: MIT
// The short string: at most 255 characters of UTF-8 text, so at most 1020
// bytes. Every way of making one (construction, concatenation) cuts the
// text at 255 characters, and a cut never splits a character, so a short
// string is always valid text when its source was.
//
// A character is one UTF-8 sequence: a lead byte and the continuation
// bytes its kind calls for (one code point of valid text). A byte that
// begins no sequence, and a sequence cut short, count as one character
// each, so that any bytes have a length and none is lost inside a cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class ShortString {
public:
    // Characters, as the length counts them.
    static constexpr std::size_t kCapacity = 255;
    // Bytes that kCapacity characters take at most (four each).
    static constexpr std::size_t kMaxBytes = 4 * kCapacity;

    ShortString() = default;
    ShortString(std::string_view text);  // NOLINT: implicit on purpose, like the string type it stands for
    ShortString(const char* text);       // NOLINT
    ShortString(const std::string& text);  // NOLINT

    // Whether `text` is short enough to be one whole.
    static bool Fits(std::string_view text) noexcept;

    const std::string& Str() const noexcept { return text_; }
    const char* CStr() const noexcept { return text_.c_str(); }
    // Characters.
    std::size_t Length() const noexcept;
    // UTF-8 bytes (at most kMaxBytes).
    std::size_t Bytes() const noexcept { return text_.size(); }
    bool Empty() const noexcept { return text_.empty(); }

    ShortString& operator+=(const ShortString& tail);
    friend ShortString operator+(ShortString head, const ShortString& tail) { return head += tail; }
    friend bool operator==(const ShortString&, const ShortString&) = default;

private:
    std::string text_;
};

// The characters in `text`, counted as the short string counts them.
std::size_t Utf8Characters(std::string_view text) noexcept;

// Bytes of the longest prefix of `text` that has at most `max_characters`
// characters; it never ends inside a character.
std::size_t Utf8PrefixBytes(std::string_view text, std::size_t max_characters) noexcept;

// Plain decimal, "-" for negative values: the platform's integer-to-text.
ShortString IntToStr(long long value);
