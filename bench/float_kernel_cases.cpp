// SPDX-License-Identifier: MIT
// kernel_bench's float cases: the runtime's float kernel (dense_float.inc)
// at the shapes of the benchmark networks, each build this processor runs
// on one thread ("one": one input per call; "8-samples": eight per call,
// time per call), DenseForwardFloatPanels as firing calls it (the worker
// pool for large layers; "alternating": every other call's panels read
// last to first, as successive fires read them), and OpenBLAS's sgemv on row-major weights as a
// reference. Each build reads its own panels, laid out once before the
// loop as opening a network does; "cold" rotates a pool of copies larger
// than every cache, as kernel_bench's double cases do.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cpu_time.h"
#include "float_kernel_cases.h"
#include "kernels/dense.h"
#include "kernels/dense_float_layout.h"

namespace bench {
namespace {

namespace detail = korvid2::detail;

// Registers float matrix-vector benchmarks for a list of shapes and checks the answers they leave.
// RegisterFloatKernels wraps each kernel in a common call signature; RunOne and RunSamples build
// the problem, time the calls and compare the last result with a reference summed in double. The
// weights are laid out for the kernel under test before timing starts, so the lane count passed
// along must belong to that kernel. Registration only stores closures, which run after
// RegisterFloatKernels has returned.
struct Shape {
    std::size_t rows;
    std::size_t cols;
};

// Rows are outputs and columns inputs, so 256x101 turns 101 inputs into 256 sums.
constexpr Shape kShapes[] = {{20, 10},    {256, 101},   {256, 256},   {101, 256},   {1024, 101},  {512, 512},
                             {1024, 1024}, {101, 1024},  {2048, 2048}, {4096, 4096}};
constexpr std::size_t kColdPoolBytes = std::size_t{1} << 30;
// Smaller matrices get no cold case. 512x512 floats are exactly 1 MiB and just qualify; 1024x101,
// at 413696 bytes, does not.
constexpr std::size_t kColdMinimumBytes = std::size_t{1} << 20;
constexpr std::size_t kSamples = 8;

struct Problem {
    std::vector<detail::FloatWeights> copies;  // in the build's panels, or row-major for OpenBLAS
    std::vector<float> biases, x;
    std::vector<double> exact;                 // in double from the same floats
    // Scales the allowed error: where large terms cancel, the sum is small but its rounding error
    // is not.
    std::vector<double> magnitude;             // sum of |w x| + |b| per row
};

Problem MakeProblem(Shape shape, bool cold, std::size_t lanes) {
    // Seeded from the shape alone, so every kernel, warm or cold, and every repeated run gets the
    // same numbers.
    std::mt19937_64 random(shape.rows * 7919 + shape.cols);
    std::uniform_real_distribution<float> draw(-1.0f, 1.0f);
    std::vector<float> w(shape.rows * shape.cols);
    Problem p;
    for (float& v : w) v = draw(random);
    p.biases.resize(shape.rows);
    for (float& v : p.biases) v = draw(random);
    p.x.resize(shape.cols);
    for (float& v : p.x) v = draw(random);
    for (std::size_t i = 0; i < shape.rows; ++i) {
        double sum = p.biases[i], magnitude = std::fabs(p.biases[i]);
        for (std::size_t j = 0; j < shape.cols; ++j) {
            // A product of two floats fits a double exactly (24 + 24 bits of at most 53), so only
            // the additions round here.
            const double product = static_cast<double>(w[i * shape.cols + j]) * p.x[j];
            sum += product;
            magnitude += std::fabs(product);
        }
        p.exact.push_back(sum);
        p.magnitude.push_back(magnitude);
    }
    detail::FloatWeights laid;
    // Zero lanes stands for plain row-major order, which the OpenBLAS case reads.
    if (lanes == 0) {
        laid.assign(w.begin(), w.end());
    } else {
        laid = detail::InFloatPanels(detail::FloatPanels{lanes}, shape.rows, shape.cols,
                                     [&](std::size_t i, std::size_t j) { return w[i * shape.cols + j]; });
    }
    const std::size_t bytes = laid.size() * sizeof(float);
    // Rounded up so that the copies together reach the pool size: 4 MiB of weights give 256
    // copies. A warm run keeps one.
    p.copies.assign(cold ? (kColdPoolBytes + bytes - 1) / bytes : 1, laid);
    return p;
}

// Within the kernel's documented bound (plus the double reference's own
// rounding, far below it).
bool WithinBound(const Problem& p, const float* y, std::size_t cols) {
    for (std::size_t i = 0; i < p.exact.size(); ++i) {
        // 2^-24 is the unit roundoff of float, and the allowance grows with the number of terms.
        // For 10 columns the factor is 11 + kFloatSumUnits.
        const double bound = (static_cast<double>(cols) + detail::kFloatSumUnits + 1) * 0x1p-24 * p.magnitude[i];
        // Written as a negated comparison so that a NaN in the result fails too.
        if (!(std::fabs(y[i] - p.exact[i]) <= bound)) return false;
    }
    return true;
}

using One = std::function<void(const float*, const Problem&, Shape, float*)>;

void RunOne(benchmark::State& state, Shape shape, std::size_t lanes, const One& kernel, bool cold) {
    const Problem p = MakeProblem(shape, cold, lanes);
    std::vector<float> y(shape.rows);
    std::size_t next = 0;
    CpuCounter cpu;
    for (auto _ : state) {
        kernel(p.copies[next].data(), p, shape, y.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
        // Moves on to the next copy and wraps at the end, so a cold run comes back to a copy only
        // after reading all the others. With a single copy it stays at 0.
        next = next + 1 == p.copies.size() ? 0 : next + 1;
    }
    // Finished before the check, whose CPU time would otherwise be counted.
    cpu.Finish(state);
    if (!WithinBound(p, y.data(), shape.cols)) state.SkipWithError("the kernel's answer is beyond its bound");
    // Counts the bytes of the weights only, without biases, input or output.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * shape.rows * shape.cols * sizeof(float)));
}

// Eight copies of the input per call, each result checked.
void RunSamples(benchmark::State& state, Shape shape, const detail::FloatDenseKernel& build, bool cold) {
    const Problem p = MakeProblem(shape, cold, build.lanes);
    // The samples lie back to back: sample s starts at s * cols in xs and at s * rows in ys,
    // matching the strides given to the kernel.
    std::vector<float> xs(kSamples * shape.cols), ys(kSamples * shape.rows);
    for (std::size_t s = 0; s < kSamples; ++s) std::memcpy(&xs[s * shape.cols], p.x.data(), shape.cols * sizeof(float));
    std::size_t next = 0;
    CpuCounter cpu;
    for (auto _ : state) {
        build.samples(p.copies[next].data(), p.biases.data(), shape.rows, shape.cols, xs.data(), shape.cols, ys.data(),
                      shape.rows, kSamples);
        benchmark::DoNotOptimize(ys.data());
        benchmark::ClobberMemory();
        next = next + 1 == p.copies.size() ? 0 : next + 1;
    }
    cpu.Finish(state);
    for (std::size_t s = 0; s < kSamples; ++s) {
        // All eight inputs are equal, so the one reference serves each sample.
        if (!WithinBound(p, ys.data() + s * shape.rows, shape.cols)) state.SkipWithError("a sample's answer is beyond its bound");
    }
    // Items are samples, so the rate is per sample while the reported time is per call of eight.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSamples));
}

void BlasOne(const float* w, const Problem& p, Shape shape, float* y) {
    // sgemv with a beta of 1 adds the product to what y holds, so y has to start as the biases on
    // every call.
    std::memcpy(y, p.biases.data(), shape.rows * sizeof(float));
    cblas_sgemv(CblasRowMajor, CblasNoTrans, static_cast<blasint>(shape.rows), static_cast<blasint>(shape.cols), 1.0f,
                w, static_cast<blasint>(shape.cols), p.x.data(), 1, 1.0f, y, 1);
}

}  // namespace

void RegisterFloatKernels() {
    for (const Shape& shape : kShapes) {
        const std::string prefix = "gemv-f32/" + std::to_string(shape.rows) + "x" + std::to_string(shape.cols) + "/";
        const bool large = shape.rows * shape.cols * sizeof(float) >= kColdMinimumBytes;
        // 256x256 has 65536 weights and is shown in nanoseconds; 1024x101 has 103424 and is shown
        // in microseconds.
        const auto unit = shape.rows * shape.cols > 100'000 ? benchmark::kMicrosecond : benchmark::kNanosecond;
        for (const bool cold : {false, true}) {
            if (cold && !large) continue;
            const std::string suffix = cold ? "/cold" : "/warm";
            for (const detail::FloatDenseKernel& build : detail::FloatDenseKernels()) {
                // A build this processor lacks the instructions for must not be registered, since
                // running it would fault.
                if (!build.supported()) continue;
                const std::string name = std::string("runtime-") + build.name;
                const One one = [f = build.one](const float* w, const Problem& p, Shape s, float* y) {
                    f(w, p.biases.data(), s.rows, s.cols, p.x.data(), y);
                };
                benchmark::RegisterBenchmark((prefix + name + "-one-1-thread" + suffix).c_str(),
                                             [=](benchmark::State& state) { RunOne(state, shape, build.lanes, one, cold); })
                    ->Unit(unit);
                // Holds build by reference, so the kernel table must outlive this function and
                // last until the benchmarks run.
                benchmark::RegisterBenchmark((prefix + name + "-8-samples-1-thread" + suffix).c_str(),
                                             [=, &build](benchmark::State& state) { RunSamples(state, shape, build, cold); })
                    ->Unit(unit);
            }
            // Also held by reference in the closures below, and its lanes decide the layout they
            // are given.
            const detail::FloatDenseKernel& chosen = detail::ChosenFloatDenseKernel();
            const One pooled = [&chosen](const float* w, const Problem& p, Shape s, float* y) {
                detail::DenseForwardFloatPanels(chosen, w, p.biases.data(), s.rows, s.cols, p.x.data(), y);
            };
            benchmark::RegisterBenchmark((prefix + "runtime-DenseForwardFloatPanels" + suffix).c_str(),
                                         [=](benchmark::State& state) { RunOne(state, shape, chosen.lanes, pooled, cold); })
                ->Unit(unit);
            // As a fire reads a layer: every other call last panel first.
            const auto order = std::make_shared<detail::PanelOrder>(detail::PanelOrder::FirstToLast);
            // The order sits behind a shared pointer because the closure is copied on its way into
            // the benchmark; all copies then flip the same value. It flips before the call, so the
            // very first call reads last to first.
            const One alternating = [&chosen, order](const float* w, const Problem& p, Shape s, float* y) {
                *order = *order == detail::PanelOrder::FirstToLast ? detail::PanelOrder::LastToFirst
                                                                   : detail::PanelOrder::FirstToLast;
                detail::DenseForwardFloatPanels(chosen, w, p.biases.data(), s.rows, s.cols, p.x.data(), y, *order);
            };
            benchmark::RegisterBenchmark((prefix + "runtime-DenseForwardFloatPanels-alternating" + suffix).c_str(),
                                         [=](benchmark::State& state) {
                                             RunOne(state, shape, chosen.lanes, alternating, cold);
                                         })
                ->Unit(unit);
            benchmark::RegisterBenchmark((prefix + "openblas-sgemv-1-thread" + suffix).c_str(),
                                         [=](benchmark::State& state) {
                                             // Set inside the benchmark body, so it takes effect
                                             // just before the timed calls and not at
                                             // registration.
                                             openblas_set_num_threads(1);
                                             RunOne(state, shape, 0, &BlasOne, cold);
                                         })
                ->Unit(unit);
        }
    }
}

}  // namespace bench
