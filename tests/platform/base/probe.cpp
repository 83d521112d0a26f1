// SPDX-License-Identifier: MIT
#include "probe.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

// env first removes the caller's own variables and then applies the assignments in `environment`,
// so only the case's settings count. `environment` is not quoted and may hold several assignments;
// `program` is in single quotes and may hold blanks.
std::string RunProbe(const std::string& environment, const std::string& program, const std::string& mode) {
    const std::string command = "env -u LC_ALL -u LC_NUMERIC -u LANG -u LANGUAGE -u KORVID2_DRIVE_Z " +
                                environment + " '" + program + "' " + mode + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "probe failed: popen";
    std::array<char, 4096> buffer{};
    std::string out;
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) out += buffer.data();
    const int status = pclose(pipe);
    // Death by a signal counts as failure just like a nonzero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "probe failed: " + out;
    return out;
}
