// Words from a file, quoted for a message: cut short and made printable.
#pragma once

#include <string>
#include <string_view>

namespace korvid2::detail {

// "word" in double quotes; at most 40 bytes of it, followed by "..." when
// longer; control characters and bytes that are not UTF-8 shown as "?",
// so that a message never carries them to a terminal.
std::string Quote(std::string_view word);

}  // namespace korvid2::detail
