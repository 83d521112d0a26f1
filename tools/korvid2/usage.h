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

// What `korvid2` alone prints: the usage line, each command on a line of
// its own with its summary, and where the full help is.
std::string ShortUsageText();

// "Try 'korvid2 --help' ..." (or 'korvid2 COMMAND --help'), for usage errors.
std::string TryHelpText(const CommandSpec* command);

}  // namespace cli
