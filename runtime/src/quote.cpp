/*
 * Builds the quoted word one character at a time. The limit counts bytes taken from the word, not
 * the quotes or dots added.
 */
#include "quote.h"

#include <algorithm>

#include "utf8.h"

namespace korvid2::detail {

std::string Quote(std::string_view word) {
    constexpr std::size_t kLongest = 40;
    std::string quoted = "\"";
    std::size_t i = 0;
    while (i < word.size()) {
        const std::size_t length = PrintableCharacterAt(word, i);
        if (i + std::max<std::size_t>(length, 1) > kLongest) break;  // never cut a character in two
        // Only one byte is passed over, so decoding resumes at the very next one.
        if (length == 0) {
            quoted += '?';
            ++i;
        } else {
            quoted.append(word, i, length);
            i += length;
        }
    }
    if (i < word.size()) quoted += "...";
    quoted += '"';
    return quoted;
}

}  // namespace korvid2::detail
