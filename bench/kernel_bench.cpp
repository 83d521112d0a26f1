// SPDX-License-Identifier: MIT
// The runtime's own dense kernel (runtime/src/kernels/dense_rows.inc and
// dense_blocks.inc) at the shapes of the benchmark networks: each build
// this processor runs (SSE2, AVX2, AVX-512) on one thread, with the weights
// row-major ("rows") and in row blocks ("blocks"; "blocks-8-samples" fires
// eight inputs per call, its time per call), and DenseForward and
// DenseForwardBlocks as firing calls them (the worker pool for large
// layers); beside them Eigen and OpenBLAS as references. And
// the runtime's fast activation functions, each build, against the C
// library's one value at a time. And the float kernel's builds
// (float_kernel_cases.cpp).
//
// Each large shape runs twice: "warm", one matrix multiplied again and
// again (as a benchmark that fires one network in a loop does), and "cold",
// a rotating pool of copies far larger than every cache of the machine
// together, so that each call reads its weights from main memory (as a
// network fired once after a while does).
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "cpu_time.h"
#include "float_kernel_cases.h"
#include "kernels/dense.h"
#include "kernels/dense_layout.h"
#include "kernels/fast_math.h"
#include "model/composite_activation.h"

namespace {

namespace detail = korvid2::detail;

struct Shape {
    std::size_t rows;
    std::size_t cols;
};

constexpr Shape kShapes[] = {{20, 10},     {100, 10},    {10, 100},   {256, 101},  {256, 256},
                             {101, 256},   {1024, 101},  {1024, 1024}, {101, 1024}, {2048, 101},
                             {2048, 2048}, {101, 2048},  {4096, 4096}};
// A virtual machine may report one 32 MiB cache while its cores sit on
// several chips with one such cache each; 1 GiB is beyond any of that.
constexpr std::size_t kColdPoolBytes = std::size_t{1} << 30;
constexpr std::size_t kColdMinimumBytes = std::size_t{1} << 20;  // smaller ones always stay in cache

using Kernel = void (*)(const double* w, const double* b, std::size_t rows, std::size_t cols, const double* x,
                        double* y);

void EigenKernel(const double* w, const double* b, std::size_t rows, std::size_t cols, const double* x, double* y) {
    using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const auto r = static_cast<Eigen::Index>(rows);
    const auto c = static_cast<Eigen::Index>(cols);
    Eigen::Map<Eigen::VectorXd> out(y, r);
    out.noalias() = Eigen::Map<const Eigen::VectorXd>(b, r);
    out.noalias() += Eigen::Map<const Matrix>(w, r, c) * Eigen::Map<const Eigen::VectorXd>(x, c);
}

void BlasKernel(const double* w, const double* b, std::size_t rows, std::size_t cols, const double* x, double* y) {
    const auto r = static_cast<blasint>(rows);
    const auto c = static_cast<blasint>(cols);
    std::memcpy(y, b, rows * sizeof(double));
    cblas_dgemv(CblasRowMajor, CblasNoTrans, r, c, 1.0, w, c, x, 1, 1.0, y, 1);
}

struct Problem {
    std::vector<std::vector<double>> matrices;  // identical copies
    std::vector<double> biases;
    std::vector<double> x;
    std::vector<double> expected;  // the runtime's baseline build
};

enum class Layout { RowMajor, RowBlocks };

Problem MakeProblem(Shape shape, bool cold, Layout layout) {
    std::mt19937_64 random(shape.rows * 7919 + shape.cols);
    std::uniform_real_distribution<double> draw(-1.0, 1.0);
    Problem p;
    std::vector<double> w(shape.rows * shape.cols);
    for (double& v : w) v = draw(random);
    p.biases.resize(shape.rows);
    for (double& v : p.biases) v = draw(random);
    p.x.resize(shape.cols);
    for (double& v : p.x) v = draw(random);
    p.expected.resize(shape.rows);
    detail::DenseKernels().front().rows(w.data(), p.biases.data(), shape.rows, shape.cols, p.x.data(),
                                        p.expected.data());
    if (layout == Layout::RowBlocks) detail::ToRowBlocks(w.data(), shape.rows, shape.cols);
    const std::size_t bytes = w.size() * sizeof(double);
    const std::size_t copies = cold ? (kColdPoolBytes + bytes - 1) / bytes : 1;
    p.matrices.assign(copies, w);
    return p;
}

// The runtime's builds must give the baseline's bits; the references only
// the same sums to within rounding.
bool SameAnswer(std::span<const double> y, std::span<const double> expected, std::size_t cols, bool exact) {
    const double tolerance = exact ? 0.0 : 1e-13 * static_cast<double>(cols);  // sums of cols terms of size <= 1
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (!(std::fabs(y[i] - expected[i]) <= tolerance)) return false;
    }
    return true;
}

void RunKernel(benchmark::State& state, Shape shape, Kernel kernel, int blas_threads, bool cold, bool exact,
               Layout layout) {
    const Problem p = MakeProblem(shape, cold, layout);
    std::vector<double> y(shape.rows);
    if (blas_threads > 0) openblas_set_num_threads(blas_threads);
    std::size_t next = 0;
    bench::CpuCounter cpu;
    for (auto _ : state) {
        kernel(p.matrices[next].data(), p.biases.data(), shape.rows, shape.cols, p.x.data(), y.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
        next = next + 1 == p.matrices.size() ? 0 : next + 1;
    }
    cpu.Finish(state);
    if (!SameAnswer(y, p.expected, shape.cols, exact)) state.SkipWithError("the kernel gave a different answer");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * shape.rows * shape.cols * sizeof(double)));
}

// Several inputs per call (the same input each time, so that each result
// is checked against the baseline's): eight, and 64 as a batch's group of
// rows (model/fire_batch.cpp) gives the batched kernel. "GMAC/s" counts
// the multiply-adds done per second.
void RunSamples(benchmark::State& state, Shape shape, detail::DenseSamples kernel, bool cold, std::size_t samples) {
    const Problem p = MakeProblem(shape, cold, Layout::RowBlocks);
    std::vector<double> xs(samples * shape.cols);
    for (std::size_t s = 0; s < samples; ++s) std::copy(p.x.begin(), p.x.end(), xs.begin() + s * shape.cols);
    std::vector<double> ys(samples * shape.rows);
    std::size_t next = 0;
    bench::CpuCounter cpu;
    for (auto _ : state) {
        kernel(p.matrices[next].data(), p.biases.data(), shape.rows, shape.cols, xs.data(), shape.cols, ys.data(),
               shape.rows, samples);
        benchmark::DoNotOptimize(ys.data());
        benchmark::ClobberMemory();
        next = next + 1 == p.matrices.size() ? 0 : next + 1;
    }
    cpu.Finish(state);
    for (std::size_t s = 0; s < samples; ++s) {
        if (!SameAnswer({ys.data() + s * shape.rows, shape.rows}, p.expected, shape.cols, true)) {
            state.SkipWithError("the kernel gave a different answer");
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(samples));
    state.counters["GMAC/s"] = benchmark::Counter(
        iterations * static_cast<double>(samples * shape.rows * shape.cols) * 1e-9, benchmark::Counter::kIsRate);
}

struct Variant {
    std::string name;
    Kernel kernel;
    int blas_threads;  // 0: not OpenBLAS
    bool exact;        // must give the baseline build's bits
    Layout layout = Layout::RowMajor;
    detail::DenseSamples samples = nullptr;  // instead of kernel: several samples per call
    std::size_t count = 0;                   // of them
};

void RegisterKernels() {
    std::vector<Variant> variants;
    for (const detail::DenseKernel& build : detail::DenseKernels()) {
        if (!build.supported()) continue;
        const std::string name = std::string("runtime-") + build.name;
        variants.push_back({name + "-rows-1-thread", build.rows, 0, true});
        variants.push_back({name + "-blocks-1-thread", build.blocks, 0, true, Layout::RowBlocks});
        for (const std::size_t count : {std::size_t{8}, std::size_t{64}}) {
            variants.push_back({name + "-blocks-" + std::to_string(count) + "-samples-1-thread", nullptr, 0, true,
                                Layout::RowBlocks, build.samples, count});
        }
    }
    variants.push_back({"runtime-DenseForward", &detail::DenseForward, 0, true});
    variants.push_back({"runtime-DenseForwardBlocks", &detail::DenseForwardBlocks, 0, true, Layout::RowBlocks});
    variants.push_back({"runtime-DenseForwardBlocksOfSamples-8-samples", nullptr, 0, true, Layout::RowBlocks,
                        &detail::DenseForwardBlocksOfSamples, 8});
    variants.push_back({"eigen", EigenKernel, 0, false});
    variants.push_back({"openblas-1-thread", BlasKernel, 1, false});
    variants.push_back({"openblas-all-threads", BlasKernel, openblas_get_num_threads(), false});
    for (const Shape& shape : kShapes) {
        const std::string shape_name = std::to_string(shape.rows) + "x" + std::to_string(shape.cols);
        const bool large = shape.rows * shape.cols * sizeof(double) >= kColdMinimumBytes;
        for (const bool cold : {false, true}) {
            if (cold && !large) continue;
            for (const Variant& v : variants) {
                const std::string name = "gemv/" + shape_name + "/" + v.name + (cold ? "/cold" : "/warm");
                benchmark::RegisterBenchmark(name.c_str(), [shape, v, cold](benchmark::State& state) {
                    if (v.samples != nullptr) {
                        RunSamples(state, shape, v.samples, cold, v.count);
                    } else {
                        RunKernel(state, shape, v.kernel, v.blas_threads, cold, v.exact, v.layout);
                    }
                })->Unit(shape.rows * shape.cols > 100'000 ? benchmark::kMicrosecond : benchmark::kNanosecond);
            }
        }
    }
}

// Activation functions over an array of 1000 values in their working
// range; time per value.
using Function = std::function<void(double*, std::size_t)>;

void RunFunction(benchmark::State& state, const Function& function, double low, double high) {
    std::vector<double> x(1000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = low + (high - low) * static_cast<double>(i) / 999.0;
    std::vector<double> y(x.size());
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), y.begin());
        function(y.data(), y.size());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * x.size()));
}

constexpr double kEluAlpha = 1.0;
constexpr double kSeluAlpha = 1.6732632423543772;
constexpr double kSeluGamma = 1.0507009873554805;

// The C library one value at a time, as the runtime computed these before.
template <class F>
Function EachValue(F f) {
    return [f](double* v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) v[i] = f(v[i]);
    };
}

void LibmLogSoftmax(double* values, std::size_t count) {
    const double largest = *std::max_element(values, values + count);
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) sum += std::exp(values[i] - largest);
    const double log_sum = std::log(sum);
    for (std::size_t i = 0; i < count; ++i) values[i] = values[i] - largest - log_sum;
}

void RegisterFunctions() {
    struct Entry {
        std::string name;
        Function function;
        double low, high;
    };
    std::vector<Entry> entries{
        {"exp/libm", EachValue([](double x) { return std::exp(x); }), -20, 20},
        {"tanh/libm", EachValue([](double x) { return std::tanh(x); }), -5, 5},
        {"logistic/libm", EachValue([](double x) { return 1.0 / (1.0 + std::exp(-x)); }), -10, 10},
        {"elu/libm", EachValue([](double x) { return x < 0.0 ? kEluAlpha * std::expm1(x) : x; }), -5, 5},
        {"selu/libm",
         EachValue([](double x) { return x <= 0.0 ? kSeluGamma * (kSeluAlpha * std::expm1(x)) : kSeluGamma * x; }), -5,
         5},
        {"softplus/libm",
         EachValue([](double x) { return x > 0.0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x)); }), -10, 10},
        {"gelu/libm", EachValue([](double x) { return x * 0.5 * (1.0 + std::erf(x * M_SQRT1_2)); }), -5, 5},
        {"log_softmax/libm", LibmLogSoftmax, -10, 10},
        // On the exp build chosen for this processor.
        {"log_softmax/runtime", detail::LogSoftmaxInPlace, -10, 10},
        // The functions made of the fast ones, on the builds chosen for this
        // processor, beside the same formulas with the C library.
        {"silu/libm", EachValue([](double x) { return x / (1.0 + std::exp(-x)); }), -10, 10},
        {"silu/runtime", detail::SiluInPlace, -10, 10},
        {"mish/libm", EachValue([](double x) { return x * std::tanh(std::log1p(std::exp(x))); }), -10, 10},
        {"mish/runtime", detail::MishInPlace, -10, 10},
        {"gelu_tanh/libm",
         EachValue([](double x) { return 0.5 * x * (1.0 + std::tanh(0.7978845608028654 * (x + 0.044715 * x * x * x))); }),
         -5, 5},
        {"gelu_tanh/runtime",
         [](double* v, std::size_t n) { detail::GeluTanhInPlace(v, n, 0.044715, 0.7978845608028654); }, -5, 5},
        {"tanhshrink/libm", EachValue([](double x) { return x - std::tanh(x); }), -5, 5},
        {"tanhshrink/runtime", detail::TanhshrinkInPlace, -5, 5},
    };
    for (const detail::FastMathBuild& build : detail::FastMathBuilds()) {
        if (!build.supported()) continue;
        const std::string runtime = std::string("/runtime-") + build.name;
        entries.push_back({"exp" + runtime, build.exp, -20, 20});
        entries.push_back({"tanh" + runtime, build.tanh, -5, 5});
        entries.push_back({"logistic" + runtime, build.logistic, -10, 10});
        entries.push_back({"elu" + runtime, [f = build.elu](double* v, std::size_t n) { f(v, n, kEluAlpha); }, -5, 5});
        entries.push_back(
            {"selu" + runtime, [f = build.selu](double* v, std::size_t n) { f(v, n, kSeluAlpha, kSeluGamma); }, -5, 5});
        entries.push_back({"softplus" + runtime, build.softplus, -10, 10});
        entries.push_back({"gelu" + runtime, build.gelu, -5, 5});
    }
    for (const Entry& e : entries) {
        benchmark::RegisterBenchmark(("function/" + e.name).c_str(), [e](benchmark::State& state) {
            RunFunction(state, e.function, e.low, e.high);
        })->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RegisterKernels();
    bench::RegisterFloatKernels();
    RegisterFunctions();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
