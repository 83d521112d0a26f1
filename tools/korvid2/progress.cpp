// SPDX-License-Identifier: MIT
#include "progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <cstdio>

namespace cli {

namespace {

// Whether the progress line is on the terminal, for the SIGINT handler.
volatile std::sig_atomic_t line_shown = 0;

// Leaves by _exit, so no destructors or exit handlers run and buffered output is not written.
// Status 130 is the shell's convention for SIGINT, 128 + 2.
extern "C" void EraseAndExit(int) {
    // Only async-signal-safe calls here.
    if (line_shown) {
        const ssize_t ignored = ::write(STDERR_FILENO, Progress::kErase.data(), Progress::kErase.size());
        (void)ignored;
    }
    ::_exit(130);
}

std::string Duration(double seconds) {
    // Rounds up, so that 0.2 seconds left shows as 0:01 and not as 0:00. 3725.2 seconds become
    // 3726, shown as 1:02:06.
    const auto total = static_cast<long long>(std::ceil(seconds));
    const long long hours = total / 3600, minutes = total / 60 % 60, secs = total % 60;
    char text[32];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, secs);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, secs);
    }
    return text;
}

std::string Rate(double per_second) {
    char text[32];
    // Slow rates keep one decimal, as in "2.5/s", where whole numbers would be too coarse.
    std::snprintf(text, sizeof text, per_second < 10 ? "%.1f/s" : "%.0f/s", per_second);
    return text;
}

}  // namespace

Progress::Progress(bool enabled, std::optional<std::uint64_t> input_bytes, Writer write, TimeSource now)
    : enabled_(enabled), input_bytes_(input_bytes), write_(std::move(write)), now_(std::move(now)) {
    // When disabled, the clock is never asked and the two times stay unused, as Update returns
    // before reading them.
    if (!enabled_) return;
    start_ = now_();
    next_ = start_ + kFirstAfter;
}

void Progress::Update(std::size_t samples, std::uint64_t bytes) {
    if (!enabled_) return;
    const Clock::time_point now = now_();
    if (now < next_) return;
    // Counted from now rather than from the time that was due, so a late call causes no burst of
    // catching up: due at 1000 ms but called at 1400, the next line comes at 1650 at the earliest.
    next_ = now + kEvery;
    shown_ = true;
    std::string line = "\r";
    // The closing escape clears what is left of a longer earlier line.
    line.append(ProgressLine(samples, now - start_, input_bytes_, bytes)).append("\x1b[K");
    write_(line);
}

void Progress::Finish() {
    if (!shown_) return;
    // Clearing the flag makes a second call do nothing.
    shown_ = false;
    write_(kErase);
}

std::string ProgressLine(std::size_t samples, std::chrono::duration<double> elapsed,
                         std::optional<std::uint64_t> input_bytes, std::uint64_t bytes) {
    const double seconds = elapsed.count();
    std::string line = "korvid2: " + std::to_string(samples) + " samples";
    if (seconds > 0) line += ", " + Rate(static_cast<double>(samples) / seconds);
    // An empty input has no meaningful share done, and dividing by its size is avoided.
    if (input_bytes && *input_bytes > 0) {
        // Capped at 1, since a file that grows during the run can yield more bytes than its size
        // at the start.
        const double done = std::min(1.0, static_cast<double>(bytes) / static_cast<double>(*input_bytes));
        line += ", " + std::to_string(static_cast<int>(done * 100)) + "%";
        // Assumes the rest goes at the average speed so far: a quarter done after 10 seconds gives
        // 10 * 0.75 / 0.25, so "0:30 left". With nothing done there is no speed to go by.
        if (done > 0) line += ", " + Duration(seconds * (1 - done) / done) + " left";
    }
    return line;
}

std::optional<std::uint64_t> StandardInputSize() {
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const off_t offset = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    // An offset past the end would make the difference below negative and, once unsigned, huge.
    // With 1000 bytes and an offset of 200 the answer is 800.
    if (offset < 0 || offset > info.st_size) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size - offset);
}

Progress StderrProgress(std::optional<std::uint64_t> input_bytes) {
    const bool enabled = ::isatty(STDERR_FILENO) == 1;
    if (enabled) {
        // The handler stays installed after Finish; line_shown then keeps it from erasing
        // anything.
        struct sigaction action {};
        action.sa_handler = &EraseAndExit;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, nullptr);
    }
    return Progress(enabled, input_bytes, [](std::string_view text) {
        // Finish passes exactly kErase, while a progress line always carries text, so comparing
        // the contents tells them apart.
        const bool erase = text == Progress::kErase;
        if (!erase) line_shown = 1;  // an interrupt while it is written erases it too
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
        // Cleared only after the flush: an interrupt just before this erases once more, which does
        // no harm.
        if (erase) line_shown = 0;
    });
}

}  // namespace cli
