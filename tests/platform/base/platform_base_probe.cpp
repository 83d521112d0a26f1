// SPDX-License-Identifier: MIT
// Reports, in a process of its own, what the platform takes from the
// process's surroundings:
//   platform_base_probe separator    the decimal separator InitFormatSettings
//                                    takes from the locale (read once per process)
//   platform_base_probe executable   the executable's host path
#include <cstdio>
#include <string_view>

#include "platform/executable.h"
#include "platform/format_settings.h"

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "separator") {
        InitFormatSettings();
        std::printf("%c\n", DecimalSeparator());
        return 0;
    }
    if (mode == "executable") {
        std::printf("%s\n", ExecutableHostPath().c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: %s separator|executable\n", argv[0]);
    return 2;
}
