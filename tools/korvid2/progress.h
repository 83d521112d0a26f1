// SPDX-License-Identifier: MIT
// Progress of a long batch run on a terminal: nothing during the first
// second, then a line rewritten in place a few times a second with the
// samples done and their rate and, when the input's size is known (a
// regular file), the part done and the time left; erased when the run
// ends, and by Ctrl-C, which ends the run with status 130. Disabled when
// stderr is not a terminal, so logs and pipes never see it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

class Progress {
public:
    using Clock = std::chrono::steady_clock;
    using Writer = std::function<void(std::string_view)>;
    using TimeSource = std::function<Clock::time_point()>;

    static constexpr std::chrono::milliseconds kFirstAfter{1000};
    static constexpr std::chrono::milliseconds kEvery{250};
    // Goes back to the line start and erases the line.
    static constexpr std::string_view kErase = "\r\x1b[K";

    // `input_bytes`: the size of the input, when known.
    Progress(bool enabled, std::optional<std::uint64_t> input_bytes, Writer write, TimeSource now = Clock::now);

    // `samples` done so far, `bytes` of the input read for them.
    void Update(std::size_t samples, std::uint64_t bytes);
    // Erases the line if one was shown.
    void Finish();

private:
    bool enabled_;
    std::optional<std::uint64_t> input_bytes_;
    Writer write_;
    TimeSource now_;
    Clock::time_point start_;
    Clock::time_point next_;
    bool shown_ = false;
};

// "korvid2: 12000 samples, 4000/s, 37%, 0:05 left" (without size: only
// samples and rate).
std::string ProgressLine(std::size_t samples, std::chrono::duration<double> elapsed,
                         std::optional<std::uint64_t> input_bytes, std::uint64_t bytes);

// The bytes of standard input still to come when it is a regular file.
std::optional<std::uint64_t> StandardInputSize();

// A progress line on stderr, enabled only when stderr is a terminal; while
// it is enabled, Ctrl-C (SIGINT) erases the line and exits with status 130.
Progress StderrProgress(std::optional<std::uint64_t> input_bytes);

}  // namespace cli
