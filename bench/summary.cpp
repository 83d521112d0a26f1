// SPDX-License-Identifier: MIT
#include "summary.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <thread>

#include "parallel/parallel.h"

namespace bench {
namespace {

using Value = std::optional<double>;

// Turns seconds into text in the largest unit that gives at least 1, with nanoseconds for
// everything smaller: 0.00125 gives "1.250 ms" and 2.5e-7 gives "250 ns". A value that was not
// measured becomes "-", so callers can pass a lookup's result straight in.
std::string TimeText(Value seconds) {
    if (!seconds) return "-";
    const double s = *seconds;
    char text[32];
    // The unit is chosen before rounding, so a time just under a bound keeps the smaller unit:
    // 0.9999996 s prints as "1000.000 ms".
    if (s >= 1.0) std::snprintf(text, sizeof text, "%.3f s", s);
    else if (s >= 1e-3) std::snprintf(text, sizeof text, "%.3f ms", s * 1e3);
    else if (s >= 1e-6) std::snprintf(text, sizeof text, "%.2f us", s * 1e6);
    else std::snprintf(text, sizeof text, "%.0f ns", s * 1e9);
    return text;
}

// Empty when either side was not measured or the divisor is not positive, so a gap in the data
// travels on to RatioText as "-" and to Verdict as "not measured", and nothing divides by zero.
Value Ratio(Value top, Value bottom) {
    if (!top || !bottom || *bottom <= 0.0) return std::nullopt;
    return *top / *bottom;
}

// Both parts must be there: a floor made of one part alone would be too low and would make the
// ratio over it too large.
Value Sum(Value a, Value b) {
    if (!a || !b) return std::nullopt;
    return *a + *b;
}

std::string RatioText(Value ratio) {
    if (!ratio) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", *ratio);
    return text;
}

// "wall (cpu)"
std::string WallCpu(Value wall, Value cpu) {
    // Without a CPU figure the wall time stands alone, with no empty brackets after it.
    if (!cpu) return TimeText(wall);
    return TimeText(wall) + " (" + TimeText(cpu) + ")";
}

// Lays out one table line. Widths are minimums: a longer cell is not cut to its width but pushes
// the rest of the line to the right. Header and data rows must be given the same widths to line
// up.
void Row(std::ostream& out, const std::vector<std::string>& cells, const std::vector<int>& widths) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Cells beyond the end of the widths get 14 characters.
        const int width = i < widths.size() ? widths[i] : 14;
        char cell[128];
        // The first column is left-aligned, the others right-aligned after a space, so they take
        // width + 1 characters. Both formats consume the same two arguments, which lets one call
        // serve them. The buffer cuts a cell at 127 characters.
        std::snprintf(cell, sizeof cell, i == 0 ? "%-*s" : " %*s", width, cells[i].c_str());
        line += cell;
    }
    out << line << "\n";
}

// "1.93x  met" / "0.81x  MISSED" / "not measured"
std::string Verdict(Value ratio, double bound, bool at_least) {
    if (!ratio) return "not measured";
    // The bound itself counts as met. The comparison uses the unrounded ratio, so 1.996 against a
    // bound of at least 2 prints "2.00x  MISSED".
    const bool met = at_least ? *ratio >= bound : *ratio <= bound;
    return RatioText(ratio) + (met ? "  met" : "  MISSED");
}

// Builds the "job/who/label" keys under which both sources are searched. Wall and Cpu read what
// ran in this process, the Process functions what was measured in separate ones. It holds only
// references, so both sources must outlive it.
struct Lookup {
    const Timings& timings;
    const ProcessResults& processes;

    Value Wall(const std::string& job, const char* who, const std::string& label) const {
        return timings.Wall(job + "/" + who + "/" + label);
    }
    Value Cpu(const std::string& job, const char* who, const std::string& label) const {
        return timings.Cpu(job + "/" + who + "/" + label);
    }
    // Null when there is no such entry; otherwise it points into the map and stays valid as long
    // as that entry does.
    const ProcessFigures* Process(const std::string& job, const char* who, const std::string& label) const {
        const auto found = processes.find(job + "/" + who + "/" + label);
        return found == processes.end() ? nullptr : &found->second;
    }
    Value ProcessWall(const std::string& job, const char* who, const std::string& label) const {
        const ProcessFigures* f = Process(job, who, label);
        // The explicit Value gives both branches a common type; a plain double and nullopt have
        // none.
        return f ? Value(f->wall) : std::nullopt;
    }
    Value ProcessCpu(const std::string& job, const char* who, const std::string& label) const {
        const ProcessFigures* f = Process(job, who, label);
        return f ? Value(f->cpu) : std::nullopt;
    }
};

}  // namespace

// Each call adds one sample under the name. CPU time is optional, so a name can have wall samples
// and no CPU samples, and Cpu then returns nothing for it.
void Timings::Add(const std::string& name, double wall, std::optional<double> cpu) {
    wall_[name].push_back(wall);
    if (cpu) cpu_[name].push_back(*cpu);
}

namespace {
// Sorts a copy, since the stored samples are const here. With an even count it takes the upper of
// the two middle values, not their mean: 1, 2, 3, 4 gives 3.
std::optional<double> MedianOf(const std::map<std::string, std::vector<double>>& runs, const std::string& name) {
    const auto found = runs.find(name);
    if (found == runs.end() || found->second.empty()) return std::nullopt;
    std::vector<double> sorted = found->second;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}
}  // namespace

std::optional<double> Timings::Wall(const std::string& name) const { return MedianOf(wall_, name); }
std::optional<double> Timings::Cpu(const std::string& name) const { return MedianOf(cpu_, name); }

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Failed runs carry no usable time. Aggregates (mean, median, deviation) are left out
        // because they would enter the median as if they were further samples.
        if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
        // The adjusted time is per iteration in the unit the benchmark was registered with, and
        // the multiplier is that unit's count per second: 2.5 ms divided by 1000 is 0.0025 s.
        // Benchmarks in different units thus become comparable.
        const double multiplier = benchmark::GetTimeUnitMultiplier(run.time_unit);
        std::optional<double> cpu;
        if (const auto found = run.counters.find("cpu"); found != run.counters.end()) cpu = found->second.value;
        // The function name alone is the key, without the suffixes the library appends for manual
        // time or a fixed iteration count, so that "open/ours/10-20-1" is found however the case
        // was registered.
        timings_.Add(run.run_name.function_name, run.GetAdjustedRealTime() / multiplier, cpu);
    }
}

void PrintSummary(std::ostream& out, const Timings& timings, const ProcessResults& processes,
                  const std::list<BenchCase>& cases, const MachineLoad& load) {
    const Lookup get{timings, processes};
    // The thread count is also the middle part of the floor keys: with 8 workers the floor is
    // looked up as "floor-fire/8/<label>".
    const std::string threads = std::to_string(korvid2::detail::WorkerCount());
    char line[256];
    std::snprintf(line, sizeof line,
                  "\nmachine: %u CPUs online, the runtime uses %s threads; load average %.1f %.1f %.1f before, "
                  "%.1f %.1f %.1f after\n",
                  std::thread::hardware_concurrency(), threads.c_str(), load.before[0], load.before[1],
                  load.before[2], load.after[0], load.after[1], load.after[2]);
    out << line;

    out << "\nfiring, wall time per fire (CPU time of all threads)\n";
    out << "(\"ours\" in this process, which other benchmarks share; \"own process\" and \"1 thread\" each alone in a\n"
           "process of its own, the median of " << kRounds << " rounds)\n";
    // One width per header cell, in the same order; adding or moving a column means changing the
    // widths, the header and the data row together.
    const std::vector<int> fire_widths{18, 22, 22, 22, 22, 10, 12, 12, 10};
    Row(out, {"network", "ours", "own process", "1 thread", "FANN", "FANN/ours", "floor " + threads, "floor 1",
              "ours/floor"},
        fire_widths);
    for (const BenchCase& c : cases) {
        const std::string& l = c.network.label;
        // Both ratios in this table use this figure, and the FANN and floor times they compare it
        // with also come from this process, not from the separate ones.
        const Value ours = get.Wall("fire", "ours", l);
        const Value floor = get.Wall("floor-fire", threads.c_str(), l);
        Row(out,
            {l, WallCpu(ours, get.Cpu("fire", "ours", l)),
             WallCpu(get.ProcessWall("fire", "ours", l), get.ProcessCpu("fire", "ours", l)),
             WallCpu(get.ProcessWall("fire-1", "ours", l), get.ProcessCpu("fire-1", "ours", l)),
             WallCpu(get.Wall("fire", "fann", l), get.Cpu("fire", "fann", l)),
             RatioText(Ratio(get.Wall("fire", "fann", l), ours)), TimeText(floor),
             TimeText(get.Wall("floor-fire", "1", l)), RatioText(Ratio(ours, floor))},
            fire_widths);
    }

    out << "\nopening and the whole cycle (open, fire once, close), wall time\n";
    const std::vector<int> open_widths{18, 12, 12, 14, 10, 12, 12, 12, 10, 10, 10};
    Row(out, {"network", "open ours", "open FANN", "floor r+p", "ours/floor", "close ours", "cycle", "cycle cached",
              "cycle FANN", "FANN/unc.", "FANN/cached"},
        open_widths);
    for (const BenchCase& c : cases) {
        const std::string& l = c.network.label;
        // The least an open can cost is taken as reading plus parsing, each measured by itself at
        // the runtime's thread count.
        const Value open_floor = Sum(get.Wall("floor-read", threads.c_str(), l), get.Wall("floor-parse", threads.c_str(), l));
        const Value cycle_fann = get.Wall("cycle", "fann", l);
        // The cached cycle comes from a separate process, since the cache of opened networks is
        // off in this one. The last two columns divide the same FANN time by the uncached and the
        // cached cycle.
        const Value cached = get.ProcessWall("cycle-cached", "ours", l);
        Row(out,
            {l, TimeText(get.Wall("open", "ours", l)), TimeText(get.Wall("open", "fann", l)), TimeText(open_floor),
             RatioText(Ratio(get.Wall("open", "ours", l), open_floor)), TimeText(get.Wall("close", "ours", l)),
             TimeText(get.Wall("cycle", "ours", l)), TimeText(cached), TimeText(cycle_fann),
             RatioText(Ratio(cycle_fann, get.Wall("cycle", "ours", l))), RatioText(Ratio(cycle_fann, cached))},
            open_widths);
    }

    out << "\n" << kLoadedPrograms
        << " programs firing at once, wall time per fire (CPU time of all threads), median of the programs\n";
    // The two ratios run in opposite directions: a larger FANN/ours is better for the runtime, a
    // smaller CPU ours/FANN is.
    const std::vector<int> loaded_widths{18, 22, 22, 22, 10, 14};
    Row(out, {"network", "ours", "ours, 1 thread", "FANN", "FANN/ours", "CPU ours/FANN"}, loaded_widths);
    for (const BenchCase& c : cases) {
        const std::string& l = c.network.label;
        Row(out,
            {l, WallCpu(get.ProcessWall("loaded", "ours", l), get.ProcessCpu("loaded", "ours", l)),
             WallCpu(get.ProcessWall("loaded-1", "ours", l), get.ProcessCpu("loaded-1", "ours", l)),
             WallCpu(get.ProcessWall("loaded", "fann", l), get.ProcessCpu("loaded", "fann", l)),
             RatioText(Ratio(get.ProcessWall("loaded", "fann", l), get.ProcessWall("loaded", "ours", l))),
             RatioText(Ratio(get.ProcessCpu("loaded", "ours", l), get.ProcessCpu("loaded", "fann", l)))},
            loaded_widths);
    }

    out << "\npeak anonymous memory while opening (above the process's own)\n";
    Row(out, {"network", "weights", "peak", "peak/weights", "limit 1.3x+8MB"}, {18, 12, 12, 12, 14});
    for (const BenchCase& c : cases) {
        const std::string& l = c.network.label;
        const double weights = static_cast<double>(c.network.ParameterCount() * sizeof(double));
        const ProcessFigures* memory = get.Process("open-memory", "ours", l);
        char w[32], p[32], limit[32];
        std::snprintf(w, sizeof w, "%.1f MB", weights / 1e6);
        // The 0.0 only keeps the formatting valid when there is no figure; the row then shows "-"
        // instead of this text.
        std::snprintf(p, sizeof p, "%.1f MB", memory ? memory->extra / 1e6 : 0.0);
        // Megabytes are decimal here. For 100 MB of weights the limit is 138.0 MB; for small
        // networks the fixed 8 MB makes up nearly all of it.
        std::snprintf(limit, sizeof limit, "%.1f MB", (1.3 * weights + 8e6) / 1e6);
        Row(out, {l, w, memory ? p : "-", memory ? RatioText(memory->extra / weights) : "-", limit},
            {18, 12, 12, 12, 14});
    }

    // The goals, on the networks they name.
    const std::string small = "10-20-1", mid = "101-1024-1024-101", large = "101-2048-2048-101";
    out << "\ngoals\n";
    // Pads the wording to 72 characters so that the verdicts line up, and reuses the line buffer
    // of the machine line above. A goal whose network was not run still gets its line, reading
    // "not measured".
    auto goal = [&](const std::string& what, const std::string& verdict) {
        std::snprintf(line, sizeof line, "  %-72s %s\n", what.c_str(), verdict.c_str());
        out << line;
    };
    const Value cycle_fann_small = get.Wall("cycle", "fann", small);
    goal("cycle " + small + ", FANN/ours >= 10 (cache on, as by default)",
         Verdict(Ratio(cycle_fann_small, get.ProcessWall("cycle-cached", "ours", small)), 10, true));
    goal("cycle " + small + ", FANN/ours >= 10 (cache off: the file read every time)",
         Verdict(Ratio(cycle_fann_small, get.Wall("cycle", "ours", small)), 10, true));
    goal("fire " + small + ", FANN/ours >= 1.25",
         Verdict(Ratio(get.Wall("fire", "fann", small), get.Wall("fire", "ours", small)), 1.25, true));
    goal("fire " + mid + ", FANN/ours >= 2",
         Verdict(Ratio(get.Wall("fire", "fann", mid), get.Wall("fire", "ours", mid)), 2, true));
    goal("fire " + mid + ", " + std::to_string(kLoadedPrograms) + " programs at once, FANN/ours >= 2",
         Verdict(Ratio(get.ProcessWall("loaded", "fann", mid), get.ProcessWall("loaded", "ours", mid)), 2, true));
    // From here on some goals are ceilings: the last argument false makes Verdict ask for a ratio
    // at or below the bound.
    goal("fire " + mid + ", CPU per fire ours/FANN <= 0.6",
         Verdict(Ratio(get.Cpu("fire", "ours", mid), get.Cpu("fire", "fann", mid)), 0.6, false));
    goal("fire " + mid + ", " + std::to_string(kLoadedPrograms) + " programs at once, CPU ours/FANN <= 0.6",
         Verdict(Ratio(get.ProcessCpu("loaded", "ours", mid), get.ProcessCpu("loaded", "fann", mid)), 0.6, false));
    // The cycle contains one fire, so the bound leaves half a fire's time for open and close: with
    // a fire of 2 ms, a cached cycle of up to 3 ms meets it.
    goal("cycle " + large + " unchanged (cached) / its fire <= 1.5",
         Verdict(Ratio(get.ProcessWall("cycle-cached", "ours", large), get.Wall("fire", "ours", large)), 1.5, false));
    if (const auto* memory = get.Process("open-memory", "ours", large)) {
        for (const BenchCase& c : cases) {
            // The memory figure does not carry the network's size, so the case with the same label
            // is looked up for its parameter count.
            if (c.network.label != large) continue;
            const double bytes = static_cast<double>(c.network.ParameterCount() * sizeof(double));
            // Measured against the whole limit, not the weights: a peak of 120 MB for 100 MB of
            // weights is 120 / 138, printed as "0.87x  met".
            goal("peak anonymous memory opening " + large + " / (1.3 x weights + 8 MB) <= 1",
                 Verdict(memory->extra / (1.3 * bytes + 8e6), 1, false));
        }
    } else {
        goal("peak anonymous memory opening " + large, "not measured");
    }
    const Value open_floor =
        Sum(get.Wall("floor-read", threads.c_str(), large), get.Wall("floor-parse", threads.c_str(), large));
    goal("open " + large + " (uncached) / its floor <= 1.5",
         Verdict(Ratio(get.Wall("open", "ours", large), open_floor), 1.5, false));
    // Two processes running the same code alternately differ by up to a
    // few percent here; a size is slower than one thread only beyond that.
    for (const BenchCase& c : cases) {
        const std::string& l = c.network.label;
        // Both sides come from separate processes, so neither shares its process with other
        // benchmarks. Against 10 us on one thread, 10.4 us meets the bound and 10.6 us misses it.
        goal("fire " + l + " / fire on one thread <= 1.05 (alone)",
             Verdict(Ratio(get.ProcessWall("fire", "ours", l), get.ProcessWall("fire-1", "ours", l)), 1.05, false));
        goal("fire " + l + " / fire on one thread <= 1.05 (" + std::to_string(kLoadedPrograms) + " programs)",
             Verdict(Ratio(get.ProcessWall("loaded", "ours", l), get.ProcessWall("loaded-1", "ours", l)), 1.05,
                     false));
    }
}

}  // namespace bench
