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
    };
    return kCommands;
}

const CommandSpec* FindCommand(std::string_view name) {
    for (const CommandSpec* command : Commands()) {
        if (command->name == name) return command;
    }
    return nullptr;
}

}  // namespace cli
