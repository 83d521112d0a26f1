// SPDX-License-Identifier: MIT
// Measurements made in processes of their own: the benchmark program runs
// itself again ("network_bench --child JOB FILE SECONDS"), with settings
// in its environment that a running process could not change any more
// (KORVID2_THREADS, KORVID2_CACHE_MB, read once), and several at once for
// the loaded case.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
