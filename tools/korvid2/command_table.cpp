// SPDX-License-Identifier: MIT
#include "command_table.h"

#include <array>

namespace cli {

std::span<const CommandSpec* const> Commands() {
    // A new command: its file defines its CommandSpec, one line here lists it.
    static const std::array kCommands{
        &kInfoCommand,
        &kCheckCommand,
        &kRunCommand,
        &kConvertCommand,
        &kDrawCommand,
    };
    return kCommands;
}

}  // namespace cli
