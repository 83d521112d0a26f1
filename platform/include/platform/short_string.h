// SPDX-License-Identifier: MIT
// The short string: at most 255 bytes of UTF-8 text. Every way of making
// one (construction, concatenation) cuts the text at 255 bytes, and a cut
// never splits a UTF-8 character, so a short string is always valid text
// when its source was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class ShortString {
public:
    static constexpr std::size_t kCapacity = 255;

    ShortString() = default;
    ShortString(std::string_view text);  // NOLINT: implicit on purpose, like the string type it stands for
    ShortString(const char* text);       // NOLINT
    ShortString(const std::string& text);  // NOLINT

    const std::string& Str() const noexcept { return text_; }
    const char* CStr() const noexcept { return text_.c_str(); }
    std::size_t Length() const noexcept { return text_.size(); }
    bool Empty() const noexcept { return text_.empty(); }

    ShortString& operator+=(const ShortString& tail);
    friend ShortString operator+(ShortString head, const ShortString& tail) { return head += tail; }
    friend bool operator==(const ShortString&, const ShortString&) = default;

private:
    std::string text_;
};

// Length of the longest prefix of text that has at most max_bytes bytes and
// does not end inside a UTF-8 character.
std::size_t Utf8CutLength(std::string_view text, std::size_t max_bytes) noexcept;

// Plain decimal, "-" for negative values: the platform's integer-to-text.
ShortString IntToStr(long long value);
