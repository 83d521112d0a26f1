// SPDX-License-Identifier: MIT
// Measurements made in processes of their own: the benchmark program runs
// itself again ("network_bench --child JOB FILE SECONDS"), with settings
// in its environment that a running process could not change any more
// (KORVID2_THREADS, KORVID2_CACHE_MB, read once), and several at once for
// the loaded case.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cpu_time.h"

namespace bench {

// What one child measured: iterations, their wall and CPU seconds (all its
// threads), and job-specific figures.
struct ChildResult {
    double iterations = 0;
    double wall_seconds = 0;
    double cpu_seconds = 0;
    std::vector<double> extra;

    double WallPerIteration() const { return iterations > 0 ? wall_seconds / iterations : 0; }
    double CpuPerIteration() const { return iterations > 0 ? cpu_seconds / iterations : 0; }
};

// For a child's job: says it is ready and waits for the parent's start
// signal (one byte on standard input, sent once every child is ready).
bool WaitForStart();
// Prints the result as the one line the parent reads.
void Print(const ChildResult& r);

// Runs `step` over and over for `seconds` from the start signal on.
template <class Step>
ChildResult Loop(double seconds, Step step) {
    using Clock = std::chrono::steady_clock;
    ChildResult r;
    if (!WaitForStart()) return r;
    const double cpu = ProcessCpuSeconds();
    const Clock::time_point start = Clock::now();
    do {
        for (int k = 0; k < 8; ++k) step();
        r.iterations += 8;
        r.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (r.wall_seconds < seconds);
    r.cpu_seconds = ProcessCpuSeconds() - cpu;
    return r;
}

// RssAnon of /proc/self/status, in bytes.
double AnonymousBytes();

// The most anonymous memory the process holds from its making to Stop(),
// above what it held at the start: sampled every 50 us by a thread.
class PeakMemory {
public:
    PeakMemory();
    ~PeakMemory();
    PeakMemory(const PeakMemory&) = delete;
    PeakMemory& operator=(const PeakMemory&) = delete;
    double Stop();
    double Before() const { return before_; }

private:
    double before_;
    std::atomic<bool> done_{false};
    std::atomic<double> peak_{0};
    std::thread sampler_;
};

// The jobs a child can run; each prints its ChildResult as one line.
//   fire-ours, fire-fann   fire the network for SECONDS
//   cycle-ours             open, fire, close for SECONDS
//   open-memory            open once; extra: peak and final anonymous
//                          memory (bytes) above what the process had before
int RunChildJob(const std::string& job, const std::filesystem::path& file, double seconds);

// Starts `count` children of this program on the same job at once (each
// waits for a common start once it is ready) and returns what each
// measured, or nothing if one failed. `environment` entries "NAME=VALUE"
// are set for them, "NAME=" with nothing after unsets NAME.
std::optional<std::vector<ChildResult>> RunChildren(int count, const std::string& job,
                                                    const std::filesystem::path& file, double seconds,
                                                    const std::vector<std::string>& environment);

}  // namespace bench
