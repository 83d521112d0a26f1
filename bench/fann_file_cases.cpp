// SPDX-License-Identifier: MIT
// Opening the FANN file of each network through OPENNET, beside
// fann_create_from_file on the same file (fann_cases.cpp).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_case.h"
#include "stopwatch.h"

namespace bench {
namespace {

// Only the OPENNET call is timed; each opened network is then fired once and its outputs compared
// with the expected ones, so a fast but wrong load ends the case with an error instead of a
// figure.
void OpenFannFile(benchmark::State& state, const BenchCase& c) {
    double outputs[KORVID2_SLOTS] = {};
    for (auto _ : state) {
        int16_t number = KORVID2_NET_NOT_OPEN;
        int16_t inputs = 0;
        int16_t count = 0;
        const Clock::time_point start = Clock::now();
        const int16_t code = OPENNET(c.fann_file.c_str(), &number, &inputs, &count);
        // Set before the code is checked; firing and closing below stay out of the reported time.
        state.SetIterationTime(SecondsSince(start));
        if (code != KORVID2_OK) {
            state.SkipWithError((std::string("OPENNET: ") + korvid2_message(code)).c_str());
            return;
        }
        const int16_t fired = FIRENET(&number, c.inputs.data(), outputs);
        // Closed before the answer is judged, so the early return below leaves no network open.
        CLOSENET(&number);
        if (fired != KORVID2_OK || OutputError(c, outputs) > kOutputTolerance) {
            state.SkipWithError("the network opened from the FANN file gave a wrong answer");
            return;
        }
    }
}

}  // namespace

void RegisterFannFileCases(const BenchCase& c) {
    // The lambda keeps this pointer until the benchmarks run, so the case must outlive
    // registration and stay at its address.
    const BenchCase* shared = &c;
    auto* open = benchmark::RegisterBenchmark(CaseName("open", "korvid2-net", c).c_str(),
                                              [shared](benchmark::State& state) { OpenFannFile(state, *shared); });
    // Manual time makes the library use the value given to SetIterationTime.
    open->Unit(c.large ? benchmark::kMillisecond : benchmark::kMicrosecond)->UseManualTime();
    if (c.large) open->Iterations(FileIterations(c, true));
}

}  // namespace bench
