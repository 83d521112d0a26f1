// SPDX-License-Identifier: MIT
// Options of the benchmark programs, taken out of the arguments before
// Google Benchmark sees them.
#pragma once

#include <optional>
#include <string>

namespace bench {

// Removes "--NAME VALUE" from the arguments and returns VALUE.
std::optional<std::string> TakeOption(int& argc, char** argv, const char* name);

}  // namespace bench
