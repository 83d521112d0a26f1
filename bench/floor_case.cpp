// The memory-bandwidth floor for firing: one plain read (a sum) of every
// weight and bias of the network. A second variant reads each array as
// four interleaved streams, which this kind of machine serves faster than
// one stream; it shows how far below the plain read the hardware goes.
#include <benchmark/benchmark.h>

#include <array>
#include <span>

#include "bench_case.h"

namespace bench {
namespace {

// Eight independent sums, so that the loop waits on memory and not on the
// latency of one chain of additions.
double PlainSum(std::span<const double> values) {
    std::array<double, 8> sums{};
    std::size_t i = 0;
    for (; i + sums.size() <= values.size(); i += sums.size()) {
        for (std::size_t k = 0; k < sums.size(); ++k) sums[k] += values[i + k];
    }
    for (; i < values.size(); ++i) sums[0] += values[i];
    double total = 0.0;
    for (double s : sums) total += s;
    return total;
}

// The array cut into four quarters read side by side, two sums per quarter.
double FourStreamSum(std::span<const double> values) {
    const std::size_t quarter = values.size() / 4;
    const std::size_t even = quarter & ~std::size_t{1};
    std::array<double, 8> sums{};
    for (std::size_t i = 0; i < even; i += 2) {
        for (std::size_t s = 0; s < 4; ++s) {
            sums[2 * s] += values[s * quarter + i];
            sums[2 * s + 1] += values[s * quarter + i + 1];
        }
    }
    double total = 0.0;
    for (std::size_t s = 0; s < 4; ++s) {
        for (std::size_t i = even; i < quarter; ++i) total += values[s * quarter + i];
    }
    for (std::size_t i = 4 * quarter; i < values.size(); ++i) total += values[i];
    for (double s : sums) total += s;
    return total;
}

template <double (*Sum)(std::span<const double>)>
void ReadWeights(benchmark::State& state, const BenchCase& c) {
    for (auto _ : state) {
        double total = 0.0;
        for (const DenseLayer& layer : c.network.layers) total += Sum(layer.weights) + Sum(layer.biases);
        benchmark::DoNotOptimize(total);
    }
    const auto bytes = static_cast<int64_t>(c.network.ParameterCount() * sizeof(double));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

}  // namespace

void RegisterFloorCase(const BenchCase& c) {
    const BenchCase* shared = &c;
    const auto unit = c.large ? benchmark::kMillisecond : benchmark::kMicrosecond;
    benchmark::RegisterBenchmark(CaseName("floor", "read", c).c_str(), [shared](benchmark::State& state) {
        ReadWeights<PlainSum>(state, *shared);
    })->Unit(unit);
    benchmark::RegisterBenchmark(CaseName("floor", "read-4-streams", c).c_str(), [shared](benchmark::State& state) {
        ReadWeights<FourStreamSum>(state, *shared);
    })->Unit(unit);
}

}  // namespace bench
