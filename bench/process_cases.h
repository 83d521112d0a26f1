// SPDX-License-Identifier: MIT
// The measurements made in processes of their own (child_process.h), run
// after the in-process benchmarks, each kRounds times, the rounds of all
// of a network's measurements interleaved (so that a change in the
// machine's load meanwhile touches them alike), and the median taken:
//   fire/ours/L           firing with the default thread count
//   fire-1/ours/L         firing with KORVID2_THREADS=1
//   cycle-cached/ours/L   open, fire, close with the cache of opened
//                         networks on, as a program gets it by default
//   loaded/ours/L, loaded-1/ours/L, loaded/fann/L
//                         eight programs firing the same network at once
//                         (the median of the eight per fire)
//   open-memory/ours/L    peak anonymous memory above the process's own
//                         while it opens the network (extra[0], bytes)
#pragma once

#include <list>
#include <map>
#include <optional>
#include <string>

#include "bench_case.h"
#include "child_process.h"

namespace bench {

inline constexpr int kLoadedPrograms = 8;
inline constexpr int kRounds = 3;

struct ProcessFigures {
    double wall = 0;   // seconds per iteration
    double cpu = 0;    // CPU seconds (all threads) per iteration
    double worst = 0;  // the slowest program's wall per iteration, for the loaded case
    double extra = 0;
};

using ProcessResults = std::map<std::string, ProcessFigures>;

ProcessResults RunProcessCases(const std::list<BenchCase>& cases, double seconds);

}  // namespace bench
