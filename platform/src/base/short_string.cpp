// SPDX-License-Identifier: MIT
#include "platform/short_string.h"

#include <string>

namespace {

constexpr bool IsContinuationByte(unsigned char c) noexcept { return (c & 0xC0u) == 0x80u; }

// The bytes a sequence that begins with `lead` takes when whole: 1 for an
// ASCII byte and for a byte that begins no sequence.
constexpr std::size_t SequenceLength(unsigned char lead) noexcept {
    if (lead >= 0xC0u && lead <= 0xDFu) return 2;
    if (lead >= 0xE0u && lead <= 0xEFu) return 3;
    if (lead >= 0xF0u && lead <= 0xF7u) return 4;
    return 1;
}

// Bytes of the character that begins at `at`.
std::size_t CharacterBytes(std::string_view text, std::size_t at) noexcept {
    const std::size_t whole = SequenceLength(static_cast<unsigned char>(text[at]));
    std::size_t bytes = 1;
    while (bytes < whole && at + bytes < text.size() &&
           IsContinuationByte(static_cast<unsigned char>(text[at + bytes]))) {
        ++bytes;
    }
    return bytes;
}

}  // namespace

std::size_t Utf8Characters(std::string_view text) noexcept {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); at += CharacterBytes(text, at)) ++characters;
    return characters;
}

std::size_t Utf8PrefixBytes(std::string_view text, std::size_t max_characters) noexcept {
    std::size_t at = 0;
    for (std::size_t characters = 0; at < text.size() && characters < max_characters; ++characters) {
        at += CharacterBytes(text, at);
    }
    return at;
}

ShortString::ShortString(std::string_view text) : text_(text.substr(0, Utf8PrefixBytes(text, kCapacity))) {}
ShortString::ShortString(const char* text) : ShortString(std::string_view(text ? text : "")) {}
ShortString::ShortString(const std::string& text) : ShortString(std::string_view(text)) {}

bool ShortString::Fits(std::string_view text) noexcept {
    return Utf8PrefixBytes(text, kCapacity) == text.size();
}

std::size_t ShortString::Length() const noexcept { return Utf8Characters(text_); }

// A tail that begins with continuation bytes could join a cut-short
// character at the end of the head into one; the sum is counted afresh.
ShortString& ShortString::operator+=(const ShortString& tail) {
    text_ += tail.text_;
    text_.resize(Utf8PrefixBytes(text_, kCapacity));
    return *this;
}

ShortString IntToStr(long long value) {
    return ShortString(std::to_string(value));
}
