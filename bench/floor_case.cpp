// SPDX-License-Identifier: MIT
// Floors: what the hardware needs at least for a job, done with the same
// number of threads as the runtime uses for it (its own worker pool).
//
//   floor-fire  one plain read (a sum) of every weight and bias, each layer
//               shared among the threads as the runtime shares a layer it
//               fires (parts of at least 2^16 weights, at most four per
//               thread, layers under 2^17 weights on the calling thread);
//               "/1" is the same on one thread.
//   floor-read  the bytes of the .def file read into memory (pread of one
//               part per thread) ...
//   floor-parse ... and std::from_chars over every number of that text in
//               memory, the text shared among the threads at line starts:
//               together the floor of an open.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_case.h"
#include "cpu_time.h"
#include "parallel/parallel.h"

namespace bench {
namespace {

using korvid2::detail::RunInParallel;
using korvid2::detail::WorkerCount;

// Eight independent sums, so that the loop waits on memory and not on the
// latency of one chain of additions.
double PlainSum(const double* values, std::size_t count) {
    std::array<double, 8> sums{};
    std::size_t i = 0;
    for (; i + sums.size() <= count; i += sums.size()) {
        for (std::size_t k = 0; k < sums.size(); ++k) sums[k] += values[i + k];
    }
    for (; i < count; ++i) sums[0] += values[i];
    double total = 0.0;
    for (double s : sums) total += s;
    return total;
}

double ReadLayer(const DenseLayer& layer, bool threaded) {
    const std::size_t size = layer.weights.size();
    const std::size_t threads = WorkerCount();
    const std::size_t parts =
        threaded && size >= (std::size_t{1} << 17) && threads > 1
            ? std::min({threads * 4, size / (std::size_t{1} << 16), std::max<std::size_t>(layer.size / 8, 1)})
            : 1;
    std::vector<double> sums(parts, 0.0);
    const std::size_t part = (size + parts - 1) / parts;
    RunInParallel(parts, [&](std::size_t k) {
        const std::size_t begin = std::min(size, k * part);
        sums[k] = PlainSum(layer.weights.data() + begin, std::min(size, begin + part) - begin);
    });
    double total = PlainSum(layer.biases.data(), layer.biases.size());
    for (double s : sums) total += s;
    return total;
}

void FireFloor(benchmark::State& state, const BenchCase& c, bool threaded) {
    CpuCounter cpu;
    for (auto _ : state) {
        double total = 0.0;
        for (const DenseLayer& layer : c.network.layers) total += ReadLayer(layer, threaded);
        benchmark::DoNotOptimize(total);
    }
    cpu.Finish(state);
    const auto bytes = static_cast<int64_t>(c.network.ParameterCount() * sizeof(double));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void ReadFloor(benchmark::State& state, const BenchCase& c) {
    const int fd = open(c.def_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open the .def file");
        return;
    }
    const auto size = static_cast<std::size_t>(lseek(fd, 0, SEEK_END));
    std::vector<char> buffer(size);  // allocated, and its pages touched, before the clock runs
    const std::size_t parts = WorkerCount();
    const std::size_t part = (size + parts - 1) / parts;
    std::atomic<bool> ok{true};
    CpuCounter cpu;
    for (auto _ : state) {
        RunInParallel(parts, [&](std::size_t k) {
            std::size_t at = std::min(size, k * part);
            const std::size_t end = std::min(size, at + part);
            while (at < end) {
                const ssize_t got = pread(fd, buffer.data() + at, end - at, static_cast<off_t>(at));
                if (got <= 0) break;
                at += static_cast<std::size_t>(got);
            }
            if (at != end) ok = false;
        });
    }
    cpu.Finish(state);
    close(fd);
    if (!ok) state.SkipWithError("reading the .def file failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) throw std::runtime_error("cannot read " + path.string());
    return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Converts every word of [begin, end) that is a number; skips the others.
double ConvertAll(const char* begin, const char* end) {
    double total = 0.0;
    const char* p = begin;
    while (p < end) {
        while (p < end && IsBlank(*p)) ++p;
        if (p == end) break;
        double value = 0.0;
        const auto [next, error] = std::from_chars(p, end, value);
        if (error == std::errc() && next != p) {
            total += value;
            p = next;
        } else {
            while (p < end && !IsBlank(*p)) ++p;  // a keyword or comment word
        }
    }
    return total;
}

void ParseFloor(benchmark::State& state, const BenchCase& c) {
    const std::string text = ReadWhole(c.def_file);
    const std::size_t parts = WorkerCount() * 4;
    std::vector<std::size_t> starts{0};
    for (std::size_t k = 1; k < parts; ++k) {
        const std::size_t line = text.find('\n', std::max(starts.back(), text.size() * k / parts));
        if (line == std::string::npos) break;
        starts.push_back(line + 1);
    }
    starts.push_back(text.size());
    std::vector<double> totals(starts.size() - 1);
    CpuCounter cpu;
    for (auto _ : state) {
        RunInParallel(totals.size(), [&](std::size_t k) {
            totals[k] = ConvertAll(text.data() + starts[k], text.data() + starts[k + 1]);
        });
        benchmark::DoNotOptimize(totals.data());
    }
    cpu.Finish(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

void RegisterFloorCases(const BenchCase& c) {
    const BenchCase* shared = &c;
    const auto unit = c.large ? benchmark::kMillisecond : benchmark::kMicrosecond;
    const std::string threads = std::to_string(WorkerCount());
    benchmark::RegisterBenchmark(CaseName("floor-fire", threads.c_str(), c).c_str(),
                                 [shared](benchmark::State& state) { FireFloor(state, *shared, true); })
        ->Unit(unit);
    benchmark::RegisterBenchmark(CaseName("floor-fire", "1", c).c_str(),
                                 [shared](benchmark::State& state) { FireFloor(state, *shared, false); })
        ->Unit(unit);
    benchmark::RegisterBenchmark(CaseName("floor-read", threads.c_str(), c).c_str(),
                                 [shared](benchmark::State& state) { ReadFloor(state, *shared); })
        ->Unit(unit);
    benchmark::RegisterBenchmark(CaseName("floor-parse", threads.c_str(), c).c_str(),
                                 [shared](benchmark::State& state) { ParseFloor(state, *shared); })
        ->Unit(unit);
}

}  // namespace bench
