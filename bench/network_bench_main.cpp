// SPDX-License-Identifier: MIT
// Our runtime against FANN on networks from 10-20-1, where the fixed cost
// of each call dominates, to 101-4096-4096-101 (17.6 million weights),
// where reading and multiplying weights does. The networks are generated
// afresh at start-up (fixed seeds) in both file formats in a temporary
// directory, removed at exit (--keep DIR writes them to DIR instead and
// leaves them there, for bench/pytorch_peer.py). --networks A,B limits the
// run to the networks labelled A and B; --process-seconds S sets how long
// each measurement in a child process lasts (default 2; 0 leaves them out).
//
// The benchmarks run in this process with the cache of opened networks
// off, so that every open reads its file; measurements that need other
// settings, or several programs at once, run in child processes of this
// same program (process_cases.h). At the end a summary prints every table
// of docs/benchmarks.md and whether each goal holds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <list>
#include <optional>
#include <vector>

#include "bench_case.h"
#include "child_process.h"
#include "command_line.h"
#include "def_file.h"
#include "fann_file.h"
#include "process_cases.h"
#include "summary.h"
#include "temp_dir.h"

namespace {

const std::vector<std::vector<std::size_t>> kShapes{
    {10, 20, 1},          {10, 100, 10},          {101, 256, 256, 101},   {101, 512, 512, 101},
    {101, 1024, 1024, 101}, {101, 2048, 2048, 101}, {101, 4096, 4096, 101},
};

bench::BenchCase MakeCase(std::span<const std::size_t> shape, std::uint64_t seed, const std::filesystem::path& dir) {
    bench::BenchCase c;
    c.network = bench::MakeNetwork(shape, seed);
    c.large = c.network.ParameterCount() > 50'000;  // opens in milliseconds and more
    const std::vector<double> inputs = bench::MakeInputs(c.network.inputs, seed + 1);
    std::copy(inputs.begin(), inputs.end(), c.inputs.begin());
    c.expected = bench::ReferenceFire(c.network, inputs);
    c.def_file = dir / (c.network.label + ".def");
    c.fann_file = dir / (c.network.label + ".net");
    bench::WriteDefFile(c.network, c.def_file);
    bench::WriteFannFile(c.network, c.fann_file);
    std::cerr << "network " << c.network.label << ": " << c.network.ParameterCount() << " weights and biases, "
              << std::filesystem::file_size(c.def_file) << " bytes as .def, "
              << std::filesystem::file_size(c.fann_file) << " bytes as FANN file\n";
    return c;
}


}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) return bench::RunChildJob(argv[2], argv[3], std::atof(argv[4]));
    // Every open in this process reads its file (set before the runtime reads it).
    setenv("KORVID2_CACHE_MB", "0", 1);
    const std::optional<std::string> keep = bench::TakeOption(argc, argv, "--keep");
    const double process_seconds = std::atof(bench::TakeOption(argc, argv, "--process-seconds").value_or("2").c_str());
    const std::string only = bench::TakeOption(argc, argv, "--networks").value_or("");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        bench::MachineLoad load;
        getloadavg(load.before, 3);
        std::optional<bench::TempDir> temporary;
        if (!keep) temporary.emplace();
        const std::filesystem::path dir = keep ? std::filesystem::path(*keep) : temporary->Path();
        std::filesystem::create_directories(dir);
        std::list<bench::BenchCase> cases;  // stable addresses: the benchmarks keep pointers
        std::uint64_t seed = 20240101;
        for (const auto& shape : kShapes) {
            seed += 101;  // each network its own seed, whichever are made
            std::string label;
            for (const std::size_t size : shape) {
                if (!label.empty()) label += '-';
                label += std::to_string(size);
            }
            if (bench::Chosen(only, label)) cases.push_back(MakeCase(shape, seed, dir));
        }
        for (const bench::BenchCase& c : cases) {
            bench::RegisterRuntimeCases(c);
            bench::RegisterFannCases(c);
            bench::RegisterFannFileCases(c);
            bench::RegisterFloorCases(c);
        }
        bench::CollectingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        const bench::ProcessResults processes =
            process_seconds > 0 ? bench::RunProcessCases(cases, process_seconds) : bench::ProcessResults{};
        getloadavg(load.after, 3);
        bench::PrintSummary(std::cout, reporter.Collected(), processes, cases, load);
    } catch (const std::exception& error) {
        std::cerr << "network_bench: " << error.what() << "\n";
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
