// SPDX-License-Identifier: MIT
#include "platform/short_string.h"

#include <string>

namespace {

constexpr bool IsContinuationByte(char c) noexcept {
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

// A UTF-8 character has at most three continuation bytes; a longer run is
// not valid text, and is then cut at the byte limit as it stands.
constexpr std::size_t kMaxContinuationBytes = 3;

std::string CutToCapacity(std::string_view text) {
    return std::string(text.substr(0, Utf8CutLength(text, ShortString::kCapacity)));
}

}  // namespace

std::size_t Utf8CutLength(std::string_view text, std::size_t max_bytes) noexcept {
    if (text.size() <= max_bytes) return text.size();
    std::size_t cut = max_bytes;
    for (std::size_t back = 0; back < kMaxContinuationBytes && cut > 0 && IsContinuationByte(text[cut]); ++back) {
        --cut;
    }
    return IsContinuationByte(text[cut]) ? max_bytes : cut;
}

ShortString::ShortString(std::string_view text) : text_(CutToCapacity(text)) {}
ShortString::ShortString(const char* text) : ShortString(std::string_view(text ? text : "")) {}
ShortString::ShortString(const std::string& text) : ShortString(std::string_view(text)) {}

ShortString& ShortString::operator+=(const ShortString& tail) {
    const std::size_t room = kCapacity - text_.size();
    text_.append(tail.text_, 0, Utf8CutLength(tail.text_, room));
    return *this;
}

ShortString IntToStr(long long value) {
    return ShortString(std::to_string(value));
}
