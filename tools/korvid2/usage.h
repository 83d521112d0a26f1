// SPDX-License-Identifier: MIT
// The texts of --help (the tool's and each command's) and --version,
// made from the command table.
#pragma once

#include <string>

#include "command.h"

namespace cli {

std::string HelpText();
std::string CommandHelpText(const CommandSpec& command);
std::string VersionText();

// "Try 'korvid2 --help' ..." (or 'korvid2 COMMAND --help'), for usage errors.
std::string TryHelpText(const CommandSpec* command);

}  // namespace cli
