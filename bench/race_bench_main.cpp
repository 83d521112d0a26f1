// SPDX-License-Identifier: MIT
// The runtime against ONNX Runtime (the library of the npm package
// onnxruntime-node, through its C API; bench/ort_api.h) and FANN, on the
// networks of network_bench with the same weights, every figure measured
// in processes of their own (race_jobs.h), several rounds interleaved and
// the median taken:
//
//   race_bench DIR [--networks A,B] [--measure M,N] [--seconds S] [--rounds R] [--fresh N]
//
// --measure keeps only the measurements whose names ("fire/ours-f32-1",
// "batch/ort-f64", "loaded/fann": what/who) contain one of the texts given,
// for A/B runs of a few of them; the tables then show the rest as missing.
//
// DIR holds the networks as network_bench --keep DIR writes them; what is
// missing there (.def, .net, the ONNX files in DOUBLE and FLOAT, the
// expected outputs) is written first. Prints the tables of
// docs/benchmarks.md ("The race with ONNX Runtime") and a verdict on each
// goal. Not run by CI.
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include <korvid2.h>

#include "bench_network.h"
#include "child_process.h"
#include "command_line.h"
#include "def_file.h"
#include "fann_file.h"
#include "korvid2/network.h"
#include "korvid2/onnx_writer.h"
#include "ort_api.h"
#include "race_jobs.h"
#include "race_summary.h"

namespace bench {
namespace {

// As network_bench makes them: the same shapes, each with its seed.
const std::vector<std::vector<std::size_t>> kShapes{
    {10, 20, 1},          {10, 100, 10},          {101, 256, 256, 101},   {101, 512, 512, 101},
    {101, 1024, 1024, 101}, {101, 2048, 2048, 101}, {101, 4096, 4096, 101},
};
constexpr std::uint64_t kFirstSeed = 20240101;
constexpr std::uint64_t kSeedStep = 101;

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Writes what DIR lacks for `network`; returns its stem DIR/<label>.
std::filesystem::path Prepare(const BenchNetwork& network, const std::filesystem::path& dir) {
    const std::filesystem::path stem = dir / network.label;
    auto missing = [&](const char* extension) { return !std::filesystem::exists(stem.string() + extension); };
    if (missing(".def")) WriteDefFile(network, stem.string() + ".def");
    if (missing(".net")) WriteFannFile(network, stem.string() + ".net");
    const korvid2::Network runtime = ToModel(network);
    for (const auto& [extension, precision] : {std::pair{".onnx", korvid2::OnnxPrecision::Double},
                                               std::pair{".f32.onnx", korvid2::OnnxPrecision::Float}}) {
        if (!missing(extension)) continue;
        std::string bytes;
        if (const auto error = korvid2::WriteOnnx(runtime, precision, bytes)) throw std::runtime_error(error->message);
        WriteBytes(stem.string() + extension, bytes);
    }
    std::vector<double> inputs(network.inputs);
    for (std::size_t i = 0; i < inputs.size(); ++i) inputs[i] = InputOf(i);
    std::ostringstream expected;
    expected << std::setprecision(17);
    for (const double y : ReferenceFire(network, inputs)) expected << y << "\n";
    WriteBytes(stem.string() + ".expected", expected.str());
    return stem;
}

struct Measurement {
    std::string name;  // "<what>/<who>/<label>"
    int programs = 1;
    std::string job;
    std::vector<std::string> environment;
};

const std::vector<std::string> kOursDefault{"KORVID2_THREADS=", "KORVID2_CACHE_MB=0"};
const std::vector<std::string> kOursOne{"KORVID2_THREADS=1", "KORVID2_CACHE_MB=0"};

std::vector<Measurement> MeasurementsOf(const std::string& label) {
    std::vector<Measurement> list;
    auto add = [&](const std::string& what, const std::string& who, int programs, const std::string& job,
                   const std::vector<std::string>& environment = {}) {
        list.push_back({what + "/" + who + "/" + label, programs, job, environment});
    };
    std::vector<std::string> precisions{"f64"};
#if defined(KORVID2_FLOAT32)
    precisions.push_back("f32");
#endif
    for (const std::string& p : precisions) {
        add("fire", "ours-" + p, 1, "ours-fire-" + p, kOursDefault);
        add("fire", "ours-" + p + "-1", 1, "ours-fire-" + p, kOursOne);
        add("loaded", "ours-" + p, kRacePrograms, "ours-fire-" + p, kOursDefault);
    }
    for (const std::string p : {"f64", "f32"}) {
        add("fire", "ort-" + p + "-1", 1, "ort-fire-" + p + "-1");
        add("fire", "ort-" + p, 1, "ort-fire-" + p + "-0");
        add("loaded", "ort-" + p + "-1", kRacePrograms, "ort-fire-" + p + "-1");
        add("loaded", "ort-" + p, kRacePrograms, "ort-fire-" + p + "-0");
        add("open", "ort-" + p, 1, "ort-open-" + p + "-0");
        add("open", "ours-onnx-" + p, 1, "ours-open-onnx-" + p, kOursDefault);
    }
    add("fire", "fann", 1, "fann-fire");
    add("loaded", "fann", kRacePrograms, "fann-fire");
    if (Batched(label)) {
#if defined(KORVID2_FLOAT32)
        for (const std::string p : {"f64", "f32"}) {
            add("batch", "ours-" + p, 1, "ours-batch-" + p, kOursDefault);
            add("batch", "ours-" + p + "-1", 1, "ours-batch-" + p, kOursOne);
        }
#endif
        for (const std::string p : {"f64", "f32"}) {
            add("batch", "ort-" + p + "-1", 1, "ort-batch-" + p + "-1");
            add("batch", "ort-" + p, 1, "ort-batch-" + p + "-0");
        }
        add("batch", "fann", 1, "fann-batch");
    }
    return list;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

std::optional<Figures> MeasureOnce(const Measurement& m, const std::filesystem::path& stem, double seconds) {
    const auto results = RunChildren(m.programs, m.job, stem, seconds, m.environment);
    if (!results) return std::nullopt;
    std::vector<double> walls, cpus, extras;
    for (const ChildResult& r : *results) {
        walls.push_back(r.WallPerIteration());
        cpus.push_back(r.CpuPerIteration());
        if (!r.extra.empty()) extras.push_back(r.extra.front());
    }
    return Figures{Median(walls), Median(cpus), Median(extras)};
}

// Whether `name` contains one of the comma-separated texts of `list`
// (every name does when the list is empty).
bool Kept(const std::string& list, const std::string& name) {
    if (list.empty()) return true;
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string text = list.substr(start, comma - start);
        if (!text.empty() && name.find(text) != std::string::npos) return true;
        start = comma + 1;
    }
    return false;
}

// Medians over rounds of every measurement of one network kept by
// `measure`, interleaved.
void MeasureNetwork(const std::string& label, const std::filesystem::path& stem, double seconds, int rounds,
                    const std::string& measure, Results& results) {
    std::vector<Measurement> list = MeasurementsOf(label);
    std::erase_if(list, [&](const Measurement& m) { return !Kept(measure, m.name); });
    std::map<std::string, std::vector<Figures>> all;
    for (int round = 0; round < rounds; ++round) {
        for (const Measurement& m : list) {
            std::cerr << "measuring " << m.name << ", round " << round + 1 << " of " << rounds << "\n";
            if (const auto figures = MeasureOnce(m, stem, seconds)) all[m.name].push_back(*figures);
            else std::cerr << "race_bench: " << m.name << " failed\n";
        }
    }
    for (const auto& [name, figures] : all) {
        std::vector<double> walls, cpus, extras;
        for (const Figures& f : figures) {
            walls.push_back(f.wall);
            cpus.push_back(f.cpu);
            extras.push_back(f.extra);
        }
        results[name] = {Median(walls), Median(cpus), Median(extras)};
    }
}

// The first open in `count` fresh processes each, ours and FANN's in turn.
void MeasureFirstOpens(const std::filesystem::path& stem, int count, Results& results) {
    std::map<std::string, std::vector<double>> walls, cpus;
    for (int k = 0; k < count; ++k) {
        for (const char* who : {"ours", "fann"}) {
            const std::string job = std::string(who) + "-first-open";
            const auto r = RunChildren(1, job, stem, 0, who == std::string("ours") ? kOursDefault : std::vector<std::string>{});
            if (!r) {
                std::cerr << "race_bench: " << job << " failed\n";
                continue;
            }
            walls[who].push_back(r->front().wall_seconds);
            cpus[who].push_back(r->front().cpu_seconds);
        }
    }
    for (const auto& [who, w] : walls) {
        results["first-open/" + who + "/" + stem.filename().string()] = {Median(w), Median(cpus[who]), 0};
    }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    using namespace bench;
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) return RunRaceJob(argv[2], argv[3], std::atof(argv[4]));
    const std::string only = TakeOption(argc, argv, "--networks").value_or("");
    const std::string measure = TakeOption(argc, argv, "--measure").value_or("");
    const double seconds = std::atof(TakeOption(argc, argv, "--seconds").value_or("1").c_str());
    const int rounds = std::atoi(TakeOption(argc, argv, "--rounds").value_or("3").c_str());
    const int fresh = std::atoi(TakeOption(argc, argv, "--fresh").value_or("21").c_str());
    if (argc != 2 || argv[1][0] == '-') {
        std::cerr << "usage: race_bench DIR [--networks A,B] [--measure M,N] [--seconds S] [--rounds R] [--fresh N]\n";
        return 2;
    }
    try {
        MachineLoad load;
        getloadavg(load.before, 3);
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        std::cerr << "ONNX Runtime " << ort::Api::Load(ort::DefaultLibrary()).Version() << "\n";
        WriteIdentityModel(dir / "identity.identity.onnx");
        Results results;
        for (const int threads : {1, 0}) {
            if (!Kept(measure, "identity/")) break;
            std::vector<double> walls;
            for (int round = 0; round < rounds; ++round) {
                if (const auto r = RunChildren(1, "ort-identity-" + std::to_string(threads), dir / "identity", seconds, {})) {
                    walls.push_back(r->front().WallPerIteration());
                }
            }
            results["identity/ort-" + std::string(threads == 1 ? "1" : "default")] = {Median(walls), 0, 0};
        }
        std::vector<Network> networks;
        std::uint64_t seed = kFirstSeed;
        for (const auto& shape : kShapes) {
            seed += kSeedStep;
            const BenchNetwork network = MakeNetwork(shape, seed);
            if (!Chosen(only, network.label)) continue;
            std::cerr << "preparing " << network.label << "\n";
            const std::filesystem::path stem = Prepare(network, dir);
            networks.push_back({network.label, network.ParameterCount()});
            if (network.label == "10-20-1" && Kept(measure, "first-open/")) MeasureFirstOpens(stem, fresh, results);
            MeasureNetwork(network.label, stem, seconds, rounds, measure, results);
        }
        getloadavg(load.after, 3);
        PrintRace(std::cout, results, networks, load, ort::Api::Load(ort::DefaultLibrary()).Version());
    } catch (const std::exception& error) {
        std::cerr << "race_bench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
