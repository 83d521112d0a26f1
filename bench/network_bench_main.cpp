// Our runtime against FANN on two networks: a small 10-20-1 one, where the
// fixed cost of each call dominates, and a large 101-2048-2048-101 one
// (about 4.6 million weights), where reading and multiplying weights does.
// The networks are generated afresh at start-up (fixed seeds) in both file
// formats in a temporary directory, removed at exit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <iostream>
#include <list>

#include "bench_case.h"
#include "def_file.h"
#include "fann_file.h"
#include "summary.h"
#include "temp_dir.h"

namespace {

constexpr std::array<std::size_t, 3> kSmallShape{10, 20, 1};
constexpr std::array<std::size_t, 4> kLargeShape{101, 2048, 2048, 101};

bench::BenchCase MakeCase(std::span<const std::size_t> shape, std::uint64_t seed, const bench::TempDir& dir) {
    bench::BenchCase c;
    c.network = bench::MakeNetwork(shape, seed);
    c.large = c.network.ParameterCount() > 1'000'000;
    const std::vector<double> inputs = bench::MakeInputs(c.network.inputs, seed + 1);
    std::copy(inputs.begin(), inputs.end(), c.inputs.begin());
    c.expected = bench::ReferenceFire(c.network, inputs);
    c.def_file = dir.Path() / (c.network.label + ".def");
    c.fann_file = dir.Path() / (c.network.label + ".net");
    bench::WriteDefFile(c.network, c.def_file);
    bench::WriteFannFile(c.network, c.fann_file);
    std::cerr << "network " << c.network.label << ": " << c.network.ParameterCount() << " weights and biases, "
              << std::filesystem::file_size(c.def_file) << " bytes as .def, "
              << std::filesystem::file_size(c.fann_file) << " bytes as FANN file\n";
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        const bench::TempDir dir;
        std::list<bench::BenchCase> cases;  // stable addresses: the benchmarks keep pointers
        cases.push_back(MakeCase(kSmallShape, 20240101, dir));
        cases.push_back(MakeCase(kLargeShape, 20240202, dir));
        for (const bench::BenchCase& c : cases) {
            bench::RegisterRuntimeCases(c);
            bench::RegisterFannCases(c);
            bench::RegisterFannFileCases(c);
        }
        bench::RegisterFloorCase(cases.back());

        bench::CollectingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        bench::PrintSummary(std::cout, reporter.Collected(), cases.front().network.label,
                            cases.back().network.label);
    } catch (const std::exception& error) {
        std::cerr << "network_bench: " << error.what() << "\n";
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
