// SPDX-License-Identifier: MIT
// The running program's own executable file name.
#pragma once

#include <string>

// The host path of the running executable, with symbolic links resolved
// (the real file), such as "/usr/lib/vantor/vantordemo". Empty when the
// system cannot tell (no /proc, or a path beyond 4095 bytes).
std::string ExecutableHostPath();
