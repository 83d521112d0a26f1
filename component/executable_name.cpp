// SPDX-License-Identifier: MIT
#include "executable_name.h"

#include "platform/executable.h"
#include "runtime_names.h"

// Feeds the platform's host path to the runtime's naming, folding either failure into an empty
// string.
std::string ExecutableDosName() {
    const std::string host_path = ExecutableHostPath();
    if (host_path.empty()) return {};
    return RuntimeDosName(host_path).value_or(std::string());
}
