// SPDX-License-Identifier: MIT
#include "runtime_names.h"

#include <cstddef>
#include <cstdint>

#include "korvid2.h"

namespace {

using NamingFunction = std::int16_t (*)(const char*, char*, std::size_t*);

// Asks once for the size, then for the answer.
std::optional<std::string> Ask(NamingFunction function, const std::string& argument) {
    std::size_t size = 0;
    // Without a buffer, "too small" is the one expected answer, as it brings the size; even
    // KORVID2_OK counts as failure here.
    if (function(argument.c_str(), nullptr, &size) != KORVID2_E_BUFFER_TOO_SMALL || size == 0) return std::nullopt;
    std::string answer(size, '\0');
    // Zero is refused again because the call can rewrite size, and size - 1 below would wrap
    // around.
    if (function(argument.c_str(), answer.data(), &size) != KORVID2_OK || size == 0) return std::nullopt;
    // Drops the terminating zero counted in size: "C:\A" comes back as 5 and keeps 4 characters.
    answer.resize(size - 1);
    return answer;
}

}  // namespace

std::optional<std::string> RuntimeHostPath(const std::string& dos_name) { return Ask(korvid2_host_path, dos_name); }

std::optional<std::string> RuntimeDosName(const std::string& host_path) { return Ask(korvid2_dos_name, host_path); }
