// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <cstring>

namespace bench {

// Takes out the first match that has a value after it, shifting later arguments, including the
// null at argv[argc], down two places.
std::optional<std::string> TakeOption(int& argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) != 0) continue;
        std::string value = argv[i + 1];
        for (int k = i; k + 2 <= argc; ++k) argv[k] = argv[k + 2];
        argc -= 2;
        return value;
    }
    return std::nullopt;
}

}  // namespace bench
