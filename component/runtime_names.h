// SPDX-License-Identifier: MIT
// The runtime's names, asked through its C interface: the runtime alone
// knows where its drives lie and how host paths read as DOS names.
#pragma once

#include <optional>
#include <string>

// The host path that OPENNET opens for a DOS name (korvid2_host_path).
std::optional<std::string> RuntimeHostPath(const std::string& dos_name);

// The DOS name under which OPENNET finds a host file (korvid2_dos_name).
std::optional<std::string> RuntimeDosName(const std::string& host_path);
