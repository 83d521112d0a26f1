// SPDX-License-Identifier: MIT
// Timing one step inside a benchmark iteration, for benchmarks that time
// only part of each iteration (UseManualTime).
#pragma once

#include <chrono>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace bench
