#include "korvid2/reader.h"

#include <new>

#include "formats.h"
#include "korvid2.h"
#include "text_scanner.h"

namespace korvid2 {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view FirstWord(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && !detail::EndsWord(text[end])) ++end;
    return text.substr(0, end);
}

}  // namespace

ReadResult ReadNetwork(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    if (text.empty()) return ReadError{KORVID2_E_EMPTY, 1, 1, "the file is empty"};
    const std::string_view first_word = FirstWord(text);
    for (const detail::FileFormat& format : detail::KnownFormats()) {
        if (!format.recognises(first_word)) continue;
        try {
            return format.parse(text);
        } catch (const std::bad_alloc&) {
            return ReadError{KORVID2_E_NO_MEMORY, 0, 0, "out of memory"};
        }
    }
    return ReadError{KORVID2_E_BAD_MAGIC, 1, 1,
                     "not a network definition: the first line must begin with KORVID2-DEF"};
}

}  // namespace korvid2
