#include "quote.h"

namespace korvid2::detail {

std::string Quote(std::string_view word) {
    constexpr std::size_t kLongest = 40;
    std::size_t length = word.size();
    if (length > kLongest) {
        length = kLongest;
        // Do not cut a UTF-8 sequence in two: back up to its first byte.
        while (length > 0 && (static_cast<unsigned char>(word[length]) & 0xC0) == 0x80) --length;
    }
    std::string quoted = "\"";
    for (const char c : word.substr(0, length)) {
        const auto byte = static_cast<unsigned char>(c);
        quoted += (byte < 0x20 || byte == 0x7F) ? '?' : c;
    }
    if (length < word.size()) quoted += "...";
    quoted += '"';
    return quoted;
}

}  // namespace korvid2::detail
