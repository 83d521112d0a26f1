// SPDX-License-Identifier: MIT
#include "platform/executable.h"

#include <unistd.h>

#include <array>

std::string ExecutableHostPath() {
    // The kernel gives the executable's real file, links already resolved.
    std::array<char, 4096> buffer{};
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}
