// SPDX-License-Identifier: MIT
// Collects the measured times while the benchmarks run and, at the end,
// prints the tables of docs/benchmarks.md and whether each goal holds.
#pragma once

#include <benchmark/benchmark.h>

#include <iosfwd>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_case.h"
#include "process_cases.h"

namespace bench {

// Seconds per iteration, wall and CPU (all threads), by benchmark name
// ("open/ours/10-20-1"): the median over repetitions.
class Timings {
public:
    void Add(const std::string& name, double wall, std::optional<double> cpu);
    std::optional<double> Wall(const std::string& name) const;
    std::optional<double> Cpu(const std::string& name) const;

private:
    std::map<std::string, std::vector<double>> wall_;
    std::map<std::string, std::vector<double>> cpu_;
};

// The console output as usual, and every successful run into Timings.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    const Timings& Collected() const { return timings_; }

private:
    Timings timings_;
};

struct MachineLoad {
    double before[3] = {};  // getloadavg: 1, 5 and 15 minutes
    double after[3] = {};
};

void PrintSummary(std::ostream& out, const Timings& timings, const ProcessResults& processes,
                  const std::list<BenchCase>& cases, const MachineLoad& load);

}  // namespace bench
