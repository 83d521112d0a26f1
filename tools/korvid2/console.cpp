#include "console.h"

#include <cstdio>

namespace cli {

bool WriteOut(std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

bool FlushOut() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

void Complain(std::string_view message) {
    std::fflush(stdout);  // what was written so far comes before the complaint
    std::fprintf(stderr, "korvid2: %.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace cli
