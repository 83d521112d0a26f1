// SPDX-License-Identifier: MIT
#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 16;

// Once set, error stays set: Drain then writes nothing more and WriteOut refuses further text.
struct StandardOutput {
    std::string buffer;
    int error = 0;

    // write may take only part of the buffer, so done moves on by what was taken until everything
    // is out or a write fails.
    bool Drain() {
        std::size_t done = 0;
        while (error == 0 && done < buffer.size()) {
            const ssize_t wrote = ::write(STDOUT_FILENO, buffer.data() + done, buffer.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                // A write of 0 bytes sets no errno, so EIO marks the failure; a 0 here would read
                // as success.
                error = wrote < 0 ? errno : EIO;
                break;
            }
            done += static_cast<std::size_t>(wrote);
        }
        // Cleared after a failure too, since the text can no longer be written.
        buffer.clear();
        return error == 0;
    }
};

StandardOutput& Out() {
    static StandardOutput out;
    return out;
}

}  // namespace

bool WriteOut(std::string_view text) {
    StandardOutput& out = Out();
    if (out.error != 0) return false;
    out.buffer.append(text);
    // Text is appended whole, so one call can take the buffer past 65536 bytes before it is
    // drained.
    return out.buffer.size() < kBufferBytes || out.Drain();
}

bool FlushOut() { return Out().Drain(); }

int OutputError() { return Out().error; }

void Complain(std::string_view message) {
    FlushOut();  // what was written so far comes before the complaint
    std::string line = "korvid2: ";
    line.append(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string WithReason(std::string_view what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

}  // namespace cli
