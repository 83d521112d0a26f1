// Collects the measured times while the benchmarks run and, at the end,
// prints FANN's time over ours for each job and whether the targets hold.
#pragma once

#include <benchmark/benchmark.h>

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Seconds per iteration, by benchmark name ("open/ours/10-20-1").
class Timings {
public:
    void Add(const std::string& name, double seconds) { runs_[name].push_back(seconds); }
    // The median over the repetitions of that benchmark, if it ran.
    std::optional<double> Seconds(const std::string& name) const;

private:
    std::map<std::string, std::vector<double>> runs_;
};

// The console output as usual, and every successful run into Timings.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    const Timings& Collected() const { return timings_; }

private:
    Timings timings_;
};

// The ratio table for the networks labelled `small` and `large`.
void PrintSummary(std::ostream& out, const Timings& timings, const std::string& small, const std::string& large);

}  // namespace bench
