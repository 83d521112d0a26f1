// SPDX-License-Identifier: MIT
// The network FILE of a command: a host path or DOS name, read by the
// runtime's own reader, or "-" for standard input. Each command reads it
// once and works on that one network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "korvid2/reader.h"

namespace cli {

bool IsStandardInput(const std::string& file);

// The host path of a DOS name or host path, mapped as OPENNET maps it;
// nothing (with the runtime's `code`) for a name it refuses.
std::optional<std::string> HostPathOf(const std::string& name, std::int16_t& code);

// Reads and parses the network; errors as the runtime's reader reports them.
korvid2::ReadResult LoadNetwork(const std::string& file);

// FILE as messages show it: "standard input" for "-", otherwise the name
// with any control character or stray byte escaped.
std::string ShownName(const std::string& file);

// "FILE:LINE:COL: message", or "FILE: message" for an error without a
// place in the text (such as a missing file), the system's reason added
// when a system call failed.
std::string ErrorText(const std::string& file, const korvid2::ReadError& error);

}  // namespace cli
