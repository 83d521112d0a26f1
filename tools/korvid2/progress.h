// Progress of a long batch run on a terminal: nothing during the first
// second, then a count of samples rewritten in place a few times a second,
// erased when the run ends. Disabled when stderr is not a terminal, so logs
// and pipes never see it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

namespace cli {

class Progress {
public:
    using Clock = std::chrono::steady_clock;
    using Writer = std::function<void(std::string_view)>;
    using TimeSource = std::function<Clock::time_point()>;

    static constexpr std::chrono::milliseconds kFirstAfter{1000};
    static constexpr std::chrono::milliseconds kEvery{250};

    Progress(bool enabled, Writer write, TimeSource now = Clock::now);

    // `samples` done so far.
    void Update(std::size_t samples);
    // Erases the count if one was shown.
    void Finish();

private:
    bool enabled_;
    Writer write_;
    TimeSource now_;
    Clock::time_point next_;
    bool shown_ = false;
};

// A progress writer for stderr, enabled only when stderr is a terminal.
Progress StderrProgress();

}  // namespace cli
