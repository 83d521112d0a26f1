// SPDX-License-Identifier: MIT
#include "process_cases.h"

#include <algorithm>
#include <iostream>
#include <vector>

namespace bench {
namespace {

// Runs measurements of each network in child processes and reduces them to one set of figures per
// measurement name. RunProcessCases builds a table of measurements for a network, walks the whole
// table once per round, and passes each entry to Measure, which starts the programs through
// RunChildren and condenses their results. Successful rounds gather under the measurement's name,
// and the medians over them go into the returned map. A failure is reported on stderr and the run
// goes on, so a name that failed in every round has no entry in the result.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Takes the upper of the two middle values when the count is even: eight programs give the
    // fifth smallest, three rounds the second.
    return values.empty() ? 0.0 : values[values.size() / 2];
}

std::optional<ProcessFigures> Measure(int programs, const std::string& job, const std::filesystem::path& file,
                                      double seconds, const std::vector<std::string>& environment) {
    const auto results = RunChildren(programs, job, file, seconds, environment);
    if (!results) return std::nullopt;
    std::vector<double> walls, cpus;
    ProcessFigures figures;
    for (const ChildResult& r : *results) {
        walls.push_back(r.WallPerIteration());
        cpus.push_back(r.CpuPerIteration());
        figures.worst = std::max(figures.worst, r.WallPerIteration());
        // Only a program's first extra value is used, and the largest among the programs wins; if
        // none reports one, the default 0 stays.
        if (!r.extra.empty()) figures.extra = std::max(figures.extra, r.extra.front());
    }
    figures.wall = Median(walls);
    figures.cpu = Median(cpus);
    return figures;
}

}  // namespace

ProcessResults RunProcessCases(const std::list<BenchCase>& cases, double seconds) {
    struct Measurement {
        std::string name;
        int programs;
        const char* job;
        std::filesystem::path file;
        std::vector<std::string> environment;
    };
    const std::vector<std::string> one_thread{"KORVID2_THREADS=1"};
    const std::vector<std::string> cache_on{"KORVID2_CACHE_MB="};  // unset: the default
    ProcessResults results;
    for (const BenchCase& c : cases) {
        const std::string& label = c.network.label;
        const std::vector<Measurement> measurements{
            {"fire/ours/" + label, 1, "fire-ours", c.def_file, {}},
            {"fire-1/ours/" + label, 1, "fire-ours", c.def_file, one_thread},
            {"cycle-cached/ours/" + label, 1, "cycle-ours", c.def_file, cache_on},
            {"loaded/ours/" + label, kLoadedPrograms, "fire-ours", c.def_file, {}},
            {"loaded-1/ours/" + label, kLoadedPrograms, "fire-ours", c.def_file, one_thread},
            {"loaded/fann/" + label, kLoadedPrograms, "fire-fann", c.fann_file, {}},
            {"open-memory/ours/" + label, 1, "open-memory", c.def_file, {}},
        };
        std::map<std::string, std::vector<ProcessFigures>> rounds;
        for (int round = 0; round < kRounds; ++round) {
            for (const Measurement& m : measurements) {
                std::cerr << "measuring " << m.name << ", round " << round + 1 << " of " << kRounds
                          << (m.programs > 1 ? ", " + std::to_string(m.programs) + " programs" : "") << "\n";
                if (const auto figures = Measure(m.programs, m.job, m.file, seconds, m.environment)) {
                    rounds[m.name].push_back(*figures);
                } else {
                    std::cerr << "network_bench: " << m.name << " failed\n";
                }
            }
        }
        // Visits only names with at least one successful round, since the entry is created on
        // success. Each field gets its own median, so wall and cpu may come from different rounds.
        for (const auto& [name, figures] : rounds) {
            std::vector<double> walls, cpus, worsts, extras;
            for (const ProcessFigures& f : figures) {
                walls.push_back(f.wall);
                cpus.push_back(f.cpu);
                worsts.push_back(f.worst);
                extras.push_back(f.extra);
            }
            results[name] = {Median(walls), Median(cpus), Median(worsts), Median(extras)};
        }
    }
    return results;
}

}  // namespace bench
