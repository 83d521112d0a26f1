#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace cli {

Progress::Progress(bool enabled, Writer write, TimeSource now)
    : enabled_(enabled), write_(std::move(write)), now_(std::move(now)) {
    if (enabled_) next_ = now_() + kFirstAfter;
}

void Progress::Update(std::size_t samples) {
    if (!enabled_) return;
    const Clock::time_point now = now_();
    if (now < next_) return;
    next_ = now + kEvery;
    shown_ = true;
    write_("\rkorvid2: " + std::to_string(samples) + " samples");
}

void Progress::Finish() {
    if (!shown_) return;
    shown_ = false;
    write_("\r\x1b[K");  // back to the line start and erase to its end
}

Progress StderrProgress() {
    return Progress(isatty(STDERR_FILENO) == 1, [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    });
}

}  // namespace cli
