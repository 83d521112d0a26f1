#include "summary.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace bench {
namespace {

std::string TimeText(std::optional<double> seconds) {
    if (!seconds) return "-";
    const double s = *seconds;
    char text[32];
    if (s >= 1.0) std::snprintf(text, sizeof text, "%.3f s", s);
    else if (s >= 1e-3) std::snprintf(text, sizeof text, "%.3f ms", s * 1e3);
    else if (s >= 1e-6) std::snprintf(text, sizeof text, "%.3f us", s * 1e6);
    else std::snprintf(text, sizeof text, "%.1f ns", s * 1e9);
    return text;
}

std::optional<double> Ratio(std::optional<double> top, std::optional<double> bottom) {
    if (!top || !bottom || *bottom <= 0.0) return std::nullopt;
    return *top / *bottom;
}

std::string RatioText(std::optional<double> ratio) {
    if (!ratio) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", *ratio);
    return text;
}

void PrintRow(std::ostream& out, const std::string& a, const std::string& b, const std::string& c,
              const std::string& d) {
    char line[160];
    std::snprintf(line, sizeof line, "%-28s %14s %14s %12s\n", a.c_str(), b.c_str(), c.c_str(), d.c_str());
    out << line;
}

// "met" / "MISSED" / "not measured" for a ratio that must be at least (or at most) `bound`.
std::string Verdict(std::optional<double> ratio, double bound, bool at_least) {
    if (!ratio) return "not measured";
    const bool met = at_least ? *ratio >= bound : *ratio <= bound;
    return RatioText(ratio) + (met ? "  met" : "  MISSED");
}

}  // namespace

std::optional<double> Timings::Seconds(const std::string& name) const {
    const auto found = runs_.find(name);
    if (found == runs_.end() || found->second.empty()) return std::nullopt;
    std::vector<double> sorted = found->second;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
        const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        timings_.Add(run.run_name.function_name, seconds);
    }
}

void PrintSummary(std::ostream& out, const Timings& timings, const std::string& small, const std::string& large) {
    auto get = [&](const char* operation, const char* runtime, const std::string& label) {
        return timings.Seconds(std::string(operation) + "/" + runtime + "/" + label);
    };
    out << "\nFANN time / our time (higher is better for us)\n";
    PrintRow(out, "job", "ours", "FANN", "FANN/ours");
    for (const std::string& label : {small, large}) {
        for (const char* operation : {"open", "fire", "close", "cycle"}) {
            const auto ours = get(operation, "ours", label);
            const auto fann = get(operation, "fann", label);
            PrintRow(out, std::string(operation) + " " + label, TimeText(ours), TimeText(fann),
                     RatioText(Ratio(fann, ours)));
        }
    }
    const auto floor = get("floor", "read", large);
    out << "\nweight read (bandwidth floor) " << large << ": " << TimeText(floor)
        << " plain, " << TimeText(get("floor", "read-4-streams", large)) << " as four streams\n";
    const auto cold = get("fire-cold", "ours", large);
    out << "fire " << large << " from main memory (copies in turn): " << TimeText(cold) << ", "
        << RatioText(Ratio(cold, floor)) << " the plain read\n";
    out << "\ntargets\n";
    out << "  open " << large << ", FANN/ours >= 5:     "
        << Verdict(Ratio(get("open", "fann", large), get("open", "ours", large)), 5.0, true) << "\n";
    out << "  fire " << large << ", ours/floor <= 1.5:  "
        << Verdict(Ratio(get("fire", "ours", large), floor), 1.5, false) << "\n";
    out << "  cycle " << small << ", FANN/ours >= 5:    "
        << Verdict(Ratio(get("cycle", "fann", small), get("cycle", "ours", small)), 5.0, true) << "\n";
}

}  // namespace bench
