// SPDX-License-Identifier: MIT
// The korvid2 command line:
//   korvid2 --help | --version
//   korvid2 COMMAND [OPTION]... OPERAND...
//   korvid2 COMMAND --help
// Options stand between the command and its first operand (FILE);
// everything after that is an operand, so negative values need no "--".
// The commands and their options come from command_table.h.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "command.h"

namespace cli {

enum class Action { RunCommand, Help, Version };

struct ParseOutcome {
    bool ok = false;
    Action action = Action::Help;
    // When ok: for RunCommand what to run; for Help the command whose help
    // was asked for, or no command for the tool's own help.
    Invocation invocation;
    // When !ok: what was wrong, for a usage message, and the command it
    // concerns (null when none was recognised).
    std::string error;
    const CommandSpec* context = nullptr;
};

// `args` are the arguments after the program name; the commands are those
// of command_table.h, or `commands`.
ParseOutcome ParseCommandLine(std::span<const std::string_view> args);
ParseOutcome ParseCommandLine(std::span<const std::string_view> args, std::span<const CommandSpec* const> commands);

}  // namespace cli
