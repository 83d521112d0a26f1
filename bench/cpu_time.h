// SPDX-License-Identifier: MIT
// CPU time of the whole process, all its threads (getrusage RUSAGE_SELF),
// so that work a library hands to threads of its own is counted too.
#pragma once

#include <sys/resource.h>

#include <benchmark/benchmark.h>

namespace bench {

inline double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The process's CPU seconds per iteration, as the counter "cpu" of a
// benchmark: made before its loop, Finish()ed after it.
class CpuCounter {
public:
    CpuCounter() : start_(ProcessCpuSeconds()) {}
    // Leaves out of the count what a benchmark does untimed, between Pause and Resume.
    void Pause() { paused_at_ = ProcessCpuSeconds(); }
    void Resume() { excluded_ += ProcessCpuSeconds() - paused_at_; }
    void Finish(benchmark::State& state) const {
        state.counters["cpu"] =
            benchmark::Counter(ProcessCpuSeconds() - start_ - excluded_, benchmark::Counter::kAvgIterations);
    }

private:
    double start_;
    double paused_at_ = 0.0;
    double excluded_ = 0.0;
};

}  // namespace bench
