// SPDX-License-Identifier: MIT
// The tool's commands, in the order the help lists them.
#pragma once

#include <span>

#include "command.h"

namespace cli {

std::span<const CommandSpec* const> Commands();

// Defined each in its command's file.
extern const CommandSpec kInfoCommand;
extern const CommandSpec kCheckCommand;
extern const CommandSpec kRunCommand;
extern const CommandSpec kConvertCommand;
extern const CommandSpec kDrawCommand;

}  // namespace cli
