// SPDX-License-Identifier: MIT
// Open, fire, close and the whole cycle through the runtime's C interface,
// exactly as a program that links the library calls it. The benchmark
// process runs with the cache of opened networks off (network_bench_main.cpp),
// so every open here reads its file; the cached cycle is measured in a
// process of its own (process_cases.cpp).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_case.h"
#include "cpu_time.h"
#include "stopwatch.h"

namespace bench {
namespace {

bool Open(benchmark::State& state, const BenchCase& c, int16_t& number) {
    int16_t inputs = 0;
    int16_t outputs = 0;
    const int16_t code = OPENNET(c.def_file.c_str(), &number, &inputs, &outputs);
    if (code != KORVID2_OK) {
        state.SkipWithError((std::string("OPENNET: ") + korvid2_message(code)).c_str());
        return false;
    }
    return true;
}

bool Close(benchmark::State& state, int16_t& number) {
    const int16_t code = CLOSENET(&number);
    if (code != KORVID2_OK) {
        state.SkipWithError((std::string("CLOSENET: ") + korvid2_message(code)).c_str());
        return false;
    }
    return true;
}

void OpenOnly(benchmark::State& state, const BenchCase& c) {
    CpuCounter cpu;
    for (auto _ : state) {
        int16_t number = KORVID2_NET_NOT_OPEN;
        const Clock::time_point start = Clock::now();
        if (!Open(state, c, number)) return;
        state.SetIterationTime(SecondsSince(start));
        cpu.Pause();
        if (!Close(state, number)) return;
        cpu.Resume();
    }
    cpu.Finish(state);
}

void FireOnly(benchmark::State& state, const BenchCase& c) {
    int16_t number = KORVID2_NET_NOT_OPEN;
    if (!Open(state, c, number)) return;
    double outputs[KORVID2_SLOTS] = {};
    CpuCounter cpu;
    for (auto _ : state) {
        const int16_t code = FIRENET(&number, c.inputs.data(), outputs);
        if (code != KORVID2_OK) {
            state.SkipWithError((std::string("FIRENET: ") + korvid2_message(code)).c_str());
            break;
        }
        benchmark::DoNotOptimize(outputs);
        benchmark::ClobberMemory();
    }
    cpu.Finish(state);
    if (OutputError(c, outputs) > kOutputTolerance) state.SkipWithError("FIRENET gave a wrong answer");
    Close(state, number);
}

// Fires copies of the network in turn, so many that together they are far
// beyond every cache: each firing reads its weights from main memory, as
// the firing right after an open of a large file, or after other work, does.
void FireCold(benchmark::State& state, const BenchCase& c) {
    const std::size_t bytes = c.network.ParameterCount() * sizeof(double);
    std::vector<int16_t> copies((kColdPoolBytes + bytes - 1) / bytes, KORVID2_NET_NOT_OPEN);
    std::size_t opened = 0;
    while (opened < copies.size() && Open(state, c, copies[opened])) ++opened;
    double outputs[KORVID2_SLOTS] = {};
    std::size_t next = 0;
    bool right = opened == copies.size();
    CpuCounter cpu;
    for (auto _ : state) {
        if (!right) break;
        right = FIRENET(&copies[next], c.inputs.data(), outputs) == KORVID2_OK;
        benchmark::DoNotOptimize(outputs);
        benchmark::ClobberMemory();
        next = next + 1 == copies.size() ? 0 : next + 1;
    }
    cpu.Finish(state);
    right = right && OutputError(c, outputs) <= kOutputTolerance;
    if (opened == copies.size() && !right) state.SkipWithError("FIRENET failed or gave a wrong answer");
    for (std::size_t i = 0; i < opened; ++i) CLOSENET(&copies[i]);
}

// Closing is far cheaper than opening, so each iteration opens a batch
// untimed and times closing all of it.
void CloseOnly(benchmark::State& state, const BenchCase& c) {
    std::vector<int16_t> batch(CloseBatch(c), KORVID2_NET_NOT_OPEN);
    for (auto _ : state) {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!Open(state, c, batch[i])) {
                for (std::size_t k = 0; k < i; ++k) CLOSENET(&batch[k]);
                return;
            }
        }
        const Clock::time_point start = Clock::now();
        for (int16_t& number : batch) {
            if (!Close(state, number)) return;
        }
        state.SetIterationTime(SecondsSince(start) / static_cast<double>(batch.size()));
    }
}

void WholeCycle(benchmark::State& state, const BenchCase& c) {
    double outputs[KORVID2_SLOTS] = {};
    CpuCounter cpu;
    for (auto _ : state) {
        int16_t number = KORVID2_NET_NOT_OPEN;
        if (!Open(state, c, number)) return;
        const int16_t fired = FIRENET(&number, c.inputs.data(), outputs);
        benchmark::DoNotOptimize(outputs);
        if (!Close(state, number)) return;
        if (fired != KORVID2_OK) {
            state.SkipWithError((std::string("FIRENET: ") + korvid2_message(fired)).c_str());
            return;
        }
    }
    cpu.Finish(state);
    if (OutputError(c, outputs) > kOutputTolerance) state.SkipWithError("FIRENET gave a wrong answer");
}

}  // namespace

void RegisterRuntimeCases(const BenchCase& c) {
    const BenchCase* shared = &c;  // the case outlives the run; never copy a large network
    auto add = [&](const char* operation, void (*body)(benchmark::State&, const BenchCase&)) {
        auto* b = benchmark::RegisterBenchmark(CaseName(operation, "ours", c).c_str(),
                                               [shared, body](benchmark::State& state) { body(state, *shared); });
        return b->Unit(c.large ? benchmark::kMillisecond : benchmark::kMicrosecond);
    };
    auto* open = add("open", OpenOnly)->UseManualTime();
    add("fire", FireOnly);
    if (c.large) add("fire-cold", FireCold);
    auto* close = add("close", CloseOnly)->UseManualTime();
    auto* cycle = add("cycle", WholeCycle);
    if (c.large) {
        for (auto* b : {open, close, cycle}) b->Iterations(FileIterations(c, false));
    } else {
        close->Iterations(kCloseIterations);
    }
}

}  // namespace bench
