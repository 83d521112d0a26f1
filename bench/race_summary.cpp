// SPDX-License-Identifier: MIT
#include "race_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>

#include "race_jobs.h"

namespace bench {
namespace {

// Turns the collected race figures into a Markdown report: tables first, then a list of goals with
// a verdict for each. Figures sit in Results under keys of the form what/who/label, and a Table
// looks them up for one network. A missing figure becomes an empty optional or a wall time of 0,
// which the formatting helpers print as a dash. PrintRace derives the goals from the same lookups,
// with Lowest keeping the worst ratio over the networks and Verdicts writing the rows.
std::string Time(double seconds) {
    char text[32];
    // Zero stands for a figure that was not measured, as Table::Wall returns it.
    if (seconds <= 0) return "—";
    // The unit follows the size: 5e-7 prints as "500 ns", 5e-5 as "50.00 µs", 5e-4 as "500 µs" and
    // 2.5e-3 as "2.50 ms".
    if (seconds < 1e-6) std::snprintf(text, sizeof text, "%.0f ns", seconds * 1e9);
    else if (seconds < 1e-4) std::snprintf(text, sizeof text, "%.2f µs", seconds * 1e6);
    else if (seconds < 1e-3) std::snprintf(text, sizeof text, "%.0f µs", seconds * 1e6);
    else if (seconds < 1) std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

std::string Ratio(double x) {
    // Lets callers divide wall times without checking them first: a missing numerator gives 0, a
    // missing denominator infinity and both together NaN, and each ends as a dash.
    if (!(x > 0) || !std::isfinite(x)) return "—";
    char text[32];
    // Small ratios keep two decimals, so 1.96 prints as "1.96x" and 12.34 as "12.3x".
    std::snprintf(text, sizeof text, x < 10 ? "%.2fx" : "%.1fx", x);
    return text;
}

std::string Megabytes(double bytes) {
    char text[32];
    // Decimal megabytes, the same unit as the 8e6 bytes in the memory limit.
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

std::string Rate(double rows_per_second) {
    char text[32];
    // 2,500,000 rows per second print as "2.50M" and 45,000 as "45.0k". Rates below a thousand
    // stay in thousands, so 500 is "0.5k".
    if (rows_per_second >= 1e6) std::snprintf(text, sizeof text, "%.2fM", rows_per_second / 1e6);
    else std::snprintf(text, sizeof text, "%.1fk", rows_per_second / 1e3);
    return text;
}

// A view of one network's figures, which supplies the label part of each key so that callers name
// only the measurement and the contestant.
class Table {
public:
    Table(const Results& results, std::string label) : results_(results), label_(std::move(label)) {}
    std::optional<Figures> Get(const std::string& what, const std::string& who) const {
        // For example "fire/ours-f64-1/10-20-1". A misspelt part is not an error; it looks like a
        // missing figure.
        const auto found = results_.find(what + "/" + who + "/" + label_);
        // A wall time of zero or less counts as not measured, so a returned figure can be used as
        // a divisor.
        if (found == results_.end() || found->second.wall <= 0) return std::nullopt;
        return found->second;
    }
    double Wall(const std::string& what, const std::string& who) const {
        const auto f = Get(what, who);
        return f ? f->wall : 0;
    }
    // Wall time, with the CPU time of all threads in brackets where it is
    // at least 10% more.
    std::string WallCpu(const std::string& what, const std::string& who) const {
        const auto f = Get(what, who);
        if (!f) return "—";
        std::string text = Time(f->wall);
        // A wall time of 10 µs with 40 µs of CPU prints as "10.00 µs (40.00 µs)"; with 10.5 µs of
        // CPU the brackets are left out.
        if (f->cpu > 1.1 * f->wall) text += " (" + Time(f->cpu) + ")";
        return text;
    }

private:
    // Held by reference, so the results must outlive the table.
    const Results& results_;
    std::string label_;
};

// Writes rows for the three-column goals table, whose header PrintRace must have written to the
// same stream beforehand.
struct Verdicts {
    std::ostream& out;
    void Row(const std::string& goal, const std::string& measured, bool met) {
        out << "| " << goal << " | " << measured << " | " << (met ? "met" : "MISSED") << " |\n";
    }
};

// The smallest ratio over the networks and where it is; 0 where a figure is missing.
struct Lowest {
    // Starts at infinity so that the first usable ratio replaces it.
    double ratio = std::numeric_limits<double>::infinity();
    std::string where;
    bool missing = false;
    void Add(double r, const std::string& label) {
        // One unusable ratio marks the whole goal as not measured, and no later ratio undoes that.
        // `ratio` still holds the lowest of the others, so a verdict has to test `missing` as
        // well.
        if (!(r > 0) || !std::isfinite(r)) missing = true;
        else if (r < ratio) {
            ratio = r;
            where = label;
        }
    }
    std::string Text() const {
        if (missing || where.empty()) return "not measured everywhere";
        return "lowest " + Ratio(ratio) + " (" + where + ")";
    }
};

// `p` is "f64" or "f32". The two FANN columns exist only for double, and the header, the alignment
// row and the body each test for that, so a column change has to be made in all three.
void PrintOneSample(std::ostream& out, const Results& results, const std::vector<Network>& networks, const char* p) {
    // A std::string makes the comparisons below compare text instead of pointers, and lets the
    // keys be joined with +.
    const std::string P = p;
    out << "\nOne sample, " << (P == "f64" ? "double" : "float32")
        << " (wall per fire; CPU of all threads in brackets where 10% more):\n\n"
        << "| network | ours | ours, 1 thread | ORT, 1 thread | ORT, default threads | ORT 1 thread / ours |"
        << (P == "f64" ? " FANN | FANN / ours |" : "") << "\n|---|---:|---:|---:|---:|---:|"
        << (P == "f64" ? "---:|---:|" : "") << "\n";
    for (const Network& n : networks) {
        const Table t(results, n.label);
        // A key ending in "-1" is the single-thread run; without the suffix it is the run with
        // default threads. The ratio column sets ORT on one thread against ours on default
        // threads, and above 1 means ours is faster.
        out << "| " << n.label << " | " << t.WallCpu("fire", "ours-" + P) << " | " << t.WallCpu("fire", "ours-" + P + "-1")
            << " | " << t.WallCpu("fire", "ort-" + P + "-1") << " | " << t.WallCpu("fire", "ort-" + P) << " | "
            << Ratio(t.Wall("fire", "ort-" + P + "-1") / t.Wall("fire", "ours-" + P)) << " |";
        if (P == "f64") {
            out << " " << t.WallCpu("fire", "fann") << " | " << Ratio(t.Wall("fire", "fann") / t.Wall("fire", "ours-f64"))
                << " |";
        }
        out << "\n";
    }
}

}  // namespace

void PrintRace(std::ostream& out, const Results& results, const std::vector<Network>& networks,
               const MachineLoad& load, const std::string& ort_version) {
    out << "\n# The race with ONNX Runtime " << ort_version << "\n\nLoad average before " << load.before[0] << ", "
        << load.before[1] << ", " << load.before[2] << "; after " << load.after[0] << ", " << load.after[1] << ", "
        << load.after[2] << ".\n";
    const Table identity(results, "");
    // These keys have no label part, so they are read from the map directly. The count test comes
    // first because `at` throws for an absent key, and the 0 prints as a dash.
    out << "\nONNX Runtime's own cost of a call (a model of one Identity node on 10 doubles): "
        << Time(results.count("identity/ort-1") ? results.at("identity/ort-1").wall : 0) << " on 1 thread, "
        << Time(results.count("identity/ort-default") ? results.at("identity/ort-default").wall : 0)
        << " with its default threads.\n";
    PrintOneSample(out, results, networks, "f64");
    PrintOneSample(out, results, networks, "f32");

    out << "\nBatches of " << kBatchRows << " rows (rows per second; FANN: fann_run on each row):\n\n"
        << "| network | precision | ours, 1 thread | ours | ORT, 1 thread | ORT, default threads | FANN |\n"
        << "|---|---|---:|---:|---:|---:|---:|\n";
    for (const Network& n : networks) {
        const Table t(results, n.label);
        for (const std::string p : {"f64", "f32"}) {
            // Networks without batch figures are left out instead of filling the table with
            // dashes. One of these three figures is enough to give the precision its row.
            if (!t.Get("batch", "ort-" + p + "-1") && !t.Get("batch", "ours-" + p + "-1") && !t.Get("batch", "ours-" + p)) {
                continue;
            }
            auto rate = [&](const std::string& who) {
                const double w = t.Wall("batch", who);
                // The batch wall time covers all kBatchRows rows, so 0.05 s gives 10000 / 0.05 =
                // 200,000 rows per second, printed as "200.0k".
                return w > 0 ? Rate(kBatchRows / w) : std::string("—");
            };
            // FANN is measured in double only, so the float32 row has a fixed dash in its column.
            out << "| " << n.label << " | " << (p == "f64" ? "double" : "float32") << " | " << rate("ours-" + p + "-1")
                << " | " << rate("ours-" + p) << " | " << rate("ort-" + p + "-1") << " | " << rate("ort-" + p) << " | "
                << (p == "f64" ? rate("fann") : "—") << " |\n";
        }
    }

    out << "\n" << kRacePrograms << " programs at once, per fire (the median of the programs; CPU in brackets where 10% more):\n\n"
        << "| network | ours, double | ours, float32 | ORT f64, 1 thread | ORT f64, default | ORT f32, 1 thread | ORT f32, default | FANN |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const Network& n : networks) {
        const Table t(results, n.label);
        out << "| " << n.label << " | " << t.WallCpu("loaded", "ours-f64") << " | " << t.WallCpu("loaded", "ours-f32")
            << " | " << t.WallCpu("loaded", "ort-f64-1") << " | " << t.WallCpu("loaded", "ort-f64") << " | "
            << t.WallCpu("loaded", "ort-f32-1") << " | " << t.WallCpu("loaded", "ort-f32") << " | "
            << t.WallCpu("loaded", "fann") << " |\n";
    }

    out << "\nOpening the ONNX files (wall; peak anonymous memory above the process's own):\n\n"
        << "| network | weights and biases | ours, DOUBLE | ours, FLOAT | ORT, DOUBLE | ORT, FLOAT | limit 1.3 x weights + 8 MB |\n"
        << "|---|---:|---:|---:|---:|---:|---:|\n";
    // Joins the time and the peak memory in one cell, such as "1.20 ms, 3.4 MB"; for the open
    // measurements `extra` holds the peak in bytes.
    auto opened = [&](const Table& t, const std::string& who) {
        const auto f = t.Get("open", who);
        return f ? Time(f->wall) + ", " + Megabytes(f->extra) : std::string("—");
    };
    for (const Network& n : networks) {
        const Table t(results, n.label);
        // Counts 8 bytes per parameter for the FLOAT files too, so both precisions share one
        // limit. A million parameters make 8.0 MB and a limit of 1.3 x 8 + 8 = 18.4 MB.
        const double weights = 8.0 * static_cast<double>(n.parameters);
        out << "| " << n.label << " | " << Megabytes(weights) << " | " << opened(t, "ours-onnx-f64") << " | "
            << opened(t, "ours-onnx-f32") << " | " << opened(t, "ort-f64") << " | " << opened(t, "ort-f32") << " | "
            << Megabytes(1.3 * weights + 8e6) << " |\n";
    }

    // Also used further down for the FANN goal and the first-open goal, which concern this network
    // alone.
    const Table small(results, "10-20-1");
    out << "\nThe first open of 10-20-1 in a fresh process (median of the processes; CPU in brackets): OPENNET "
        << small.WallCpu("first-open", "ours") << ", fann_create_from_file " << small.WallCpu("first-open", "fann")
        << ".\n";

    out << "\n## Goals\n\n| goal | measured | |\n|---|---|---|\n";
    Verdicts v{out};
    Lowest double_vs_ort, float_vs_ort, loaded_double, loaded_float;
    double highest_cpu = 0;
    std::string highest_cpu_where;
    bool memory_met = true;
    double worst_memory = 0;
    std::string worst_memory_where;
    for (const Network& n : networks) {
        const Table t(results, n.label);
        // ORT's time over ours, so above 1 means ours is faster and the lowest value is the worst
        // case. If either figure is missing the quotient is 0, infinite or NaN, which Add records
        // as missing.
        double_vs_ort.Add(t.Wall("fire", "ort-f64-1") / t.Wall("fire", "ours-f64"), n.label);
        float_vs_ort.Add(t.Wall("fire", "ort-f32-1") / t.Wall("fire", "ours-f32"), n.label);
        // ORT's better setting under load: with 12 µs on one thread and 9 µs on default threads it
        // is 9 µs. Both must be measured; otherwise the 0 makes the goal count as not measured.
        auto best = [&](const std::string& p) {
            const double a = t.Wall("loaded", "ort-" + p + "-1"), b = t.Wall("loaded", "ort-" + p);
            return a > 0 && b > 0 ? std::min(a, b) : 0.0;
        };
        loaded_double.Add(best("f64") / t.Wall("loaded", "ours-f64"), n.label);
        loaded_float.Add(best("f32") / t.Wall("loaded", "ours-f32"), n.label);
        for (const char* who : {"ours-f64", "ours-f32"}) {
            // Get returns only figures with a positive wall time, so the division is defined. A
            // CPU to wall ratio near 1 means a fire kept about one core busy.
            if (const auto f = t.Get("loaded", who); f && f->cpu / f->wall > highest_cpu) {
                highest_cpu = f->cpu / f->wall;
                highest_cpu_where = n.label + (std::string(who).ends_with("f32") ? ", float32" : ", double");
            }
        }
        const double weights = 8.0 * static_cast<double>(n.parameters);
        for (const char* who : {"ours-onnx-f64", "ours-onnx-f32"}) {
            const auto f = t.Get("open", who);
            if (!f) {
                // A missing open figure fails the memory goal, while the worst share printed
                // beside it comes from the measured ones.
                memory_met = false;
                continue;
            }
            // The fraction of the limit used: with a million parameters, a peak of 9.2 MB against
            // 18.4 MB gives 0.5. Up to 1.0 meets the goal.
            const double share = f->extra / (1.3 * weights + 8e6);
            if (share > worst_memory) {
                worst_memory = share;
                worst_memory_where = n.label + (std::string(who).ends_with("f32") ? ", FLOAT" : ", DOUBLE");
            }
            memory_met = memory_met && share <= 1.0;
        }
    }
    v.Row("one sample, double: at least 2x ORT in double (1 thread), every size", double_vs_ort.Text(),
          !double_vs_ort.missing && double_vs_ort.ratio >= 2.0);
    // Both figures missing gives NaN and only ours missing gives infinity, so the verdict below
    // needs the isfinite test as well as the threshold.
    const double fann_ratio = small.Wall("fire", "fann") / small.Wall("fire", "ours-f64");
    v.Row("one sample, double: at least 1.5x FANN's fann_run on 10-20-1",
          fann_ratio > 0 && std::isfinite(fann_ratio) ? Ratio(fann_ratio) : std::string("not measured"), fann_ratio >= 1.5 && std::isfinite(fann_ratio));
    v.Row("one sample, float32: at least 1.2x ORT in float32 (1 thread), every size", float_vs_ort.Text(),
          !float_vs_ort.missing && float_vs_ort.ratio >= 1.2);
    for (const Network& n : networks) {
        if (n.parameters < 1'000'000) continue;  // 1024 wide and up
        const Table t(results, n.label);
        const auto ours = t.Get("fire", "ours-f32"), ort = t.Get("fire", "ort-f32");
        // Both conditions must hold. Ours at 1.0 ms wall and 4 ms CPU against ORT at 1.2 ms and 9
        // ms is met, since 4 is below 4.5, and the row reads "1.20x its speed, 0.44x its CPU".
        const bool met = ours && ort && ours->wall <= ort->wall && ours->cpu <= 0.5 * ort->cpu;
        v.Row("float32, default threads, " + n.label + ": at least ORT's speed with at most half its CPU per fire",
              ours && ort ? Ratio(ort->wall / ours->wall) + " its speed, " + Ratio(ours->cpu / ort->cpu) + " its CPU"
                          : std::string("not measured"),
              met);
    }
    for (const Network& n : networks) {
        // Of the networks that Batched accepts this leaves 101-1024-1024-101, which gets four
        // rows: two precisions, each on one thread and on all threads.
        if (!Batched(n.label) || n.label == "10-20-1") continue;
        const Table t(results, n.label);
        for (const std::string p : {"f64", "f32"}) {
            for (const std::string threads : {"-1", ""}) {
                // Both times are for the same number of rows, so ORT's time over ours equals our
                // rows per second over ORT's.
                const double ours = t.Wall("batch", "ours-" + p + threads), ort = t.Wall("batch", "ort-" + p + threads);
                v.Row("batch of " + std::to_string(kBatchRows) + " rows, " + n.label + ", " +
                          (p == "f64" ? "double" : "float32") + (threads.empty() ? ", all threads" : ", 1 thread") +
                          ": at least ORT's rows/s",
                      ours > 0 && ort > 0 ? Ratio(ort / ours) + " ORT's rows/s" : std::string("not measured"),
                      ours > 0 && ort > 0 && ours <= ort);
            }
        }
    }
    // The 8 in these goal texts is written out, whereas the table heading above prints
    // kRacePrograms, so the two have to be kept in step.
    v.Row("8 programs, double: every size at least as fast as ORT's best setting", loaded_double.Text(),
          !loaded_double.missing && loaded_double.ratio >= 1.0);
    v.Row("8 programs, float32: every size at least as fast as ORT's best setting", loaded_float.Text(),
          !loaded_float.missing && loaded_float.ratio >= 1.0);
    // The highest ratio over networks and precisions decides: 1.08 is met, 1.2 is missed. With no
    // loaded figure at all it stays 0 and the goal is missed.
    v.Row("8 programs: CPU per fire within 1.1x wall time (ours)",
          highest_cpu > 0 ? "at most " + Ratio(highest_cpu) + " (" + highest_cpu_where + ")" : std::string("not measured"),
          highest_cpu > 0 && highest_cpu <= 1.1);
    const double ours_first = small.Wall("first-open", "ours"), fann_first = small.Wall("first-open", "fann");
    v.Row("first OPENNET of 10-20-1 in a fresh process at most FANN's first open",
          ours_first > 0 && fann_first > 0 ? Time(ours_first) + " against " + Time(fann_first) : std::string("not measured"),
          ours_first > 0 && fann_first > 0 && ours_first <= fann_first);
    std::ostringstream memory;
    // The text shows the worst share and the verdict comes from memory_met, which also covers
    // missing figures. With nothing measured the share is 0 and prints as a dash.
    memory << "at most " << Ratio(worst_memory) << " of the limit (" << worst_memory_where << ")";
    v.Row("ONNX open peak at most 1.3x weights + 8 MB, every size", memory.str(), memory_met);
}

}  // namespace bench
