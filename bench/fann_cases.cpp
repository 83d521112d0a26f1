// SPDX-License-Identifier: MIT
// The same jobs done by the FANN library (double build) on a network of the
// same shape and weights, loaded from FANN's own saved format.
#include <benchmark/benchmark.h>
#include <doublefann.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "bench_case.h"
#include "cpu_time.h"
#include "stopwatch.h"

namespace bench {
namespace {

fann* Load(benchmark::State& state, const BenchCase& c) {
    fann* ann = fann_create_from_file(c.fann_file.c_str());
    if (ann == nullptr) state.SkipWithError("fann_create_from_file failed");
    return ann;
}

// fann_run takes a non-const input pointer but only reads it.
double* Run(fann* ann, const BenchCase& c) {
    return fann_run(ann, const_cast<double*>(c.inputs.data()));
}

void OpenOnly(benchmark::State& state, const BenchCase& c) {
    CpuCounter cpu;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        fann* ann = Load(state, c);
        if (ann == nullptr) return;
        state.SetIterationTime(SecondsSince(start));
        cpu.Pause();
        fann_destroy(ann);
        cpu.Resume();
    }
    cpu.Finish(state);
}

void FireOnly(benchmark::State& state, const BenchCase& c) {
    fann* ann = Load(state, c);
    if (ann == nullptr) return;
    double* outputs = nullptr;
    CpuCounter cpu;
    for (auto _ : state) {
        outputs = Run(ann, c);
        benchmark::DoNotOptimize(outputs);
        benchmark::ClobberMemory();
    }
    cpu.Finish(state);
    if (outputs != nullptr && OutputError(c, outputs) > kOutputTolerance) {
        state.SkipWithError("fann_run gave a different answer");
    }
    fann_destroy(ann);
}

// Closing is far cheaper than loading, so each iteration loads a batch
// untimed and times closing all of it.
void CloseOnly(benchmark::State& state, const BenchCase& c) {
    std::vector<fann*> batch(CloseBatch(c));
    for (auto _ : state) {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            batch[i] = Load(state, c);
            if (batch[i] == nullptr) {
                std::for_each(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(i), fann_destroy);
                return;
            }
        }
        const Clock::time_point start = Clock::now();
        for (fann* ann : batch) fann_destroy(ann);
        state.SetIterationTime(SecondsSince(start) / static_cast<double>(batch.size()));
    }
}

void WholeCycle(benchmark::State& state, const BenchCase& c) {
    std::array<double, KORVID2_SLOTS> last{};  // what FIRENET would have written
    CpuCounter cpu;
    for (auto _ : state) {
        fann* ann = Load(state, c);
        if (ann == nullptr) return;
        const double* outputs = Run(ann, c);
        std::copy_n(outputs, c.expected.size(), last.begin());
        benchmark::DoNotOptimize(last);
        fann_destroy(ann);
    }
    cpu.Finish(state);
    if (OutputError(c, last.data()) > kOutputTolerance) state.SkipWithError("fann_run gave a different answer");
}

}  // namespace

void RegisterFannCases(const BenchCase& c) {
    const BenchCase* shared = &c;  // the case outlives the run; never copy a large network
    auto add = [&](const char* operation, void (*body)(benchmark::State&, const BenchCase&)) {
        auto* b = benchmark::RegisterBenchmark(CaseName(operation, "fann", c).c_str(),
                                               [shared, body](benchmark::State& state) { body(state, *shared); });
        return b->Unit(c.large ? benchmark::kMillisecond : benchmark::kMicrosecond);
    };
    auto* open = add("open", OpenOnly)->UseManualTime();
    add("fire", FireOnly);
    auto* close = add("close", CloseOnly)->UseManualTime();
    auto* cycle = add("cycle", WholeCycle);
    if (c.large) {
        for (auto* b : {open, close, cycle}) b->Iterations(FileIterations(c, true));
    } else {
        close->Iterations(kCloseIterations);
    }
}

}  // namespace bench
