// The dense matrix-vector product y = W x at the shapes the benchmark
// networks need, done by plain loops, by Eigen and by OpenBLAS, to choose
// the kernel for firing. Each large shape runs twice: "warm", one matrix
// multiplied again and again (as a benchmark that fires one network in a
// loop does), and "cold", a rotating pool of copies far larger than every
// cache of the machine together, so that each call reads its weights from
// main memory (as a network fired once after a while does).
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

struct Shape {
    std::size_t rows;
    std::size_t cols;
};

constexpr Shape kShapes[] = {{20, 10}, {2048, 101}, {2048, 2048}, {101, 2048}};
// A virtual machine may report one 32 MiB cache while its cores sit on
// several chips with one such cache each; 1 GiB is beyond any of that.
constexpr std::size_t kColdPoolBytes = std::size_t{1} << 30;
constexpr std::size_t kColdMinimumBytes = std::size_t{1} << 20;  // smaller ones always stay in cache

using Kernel = void (*)(const double* w, std::size_t rows, std::size_t cols, const double* x, double* y);

// One dot product per row, one chain of additions: what a first version writes.
void PlainLoop(const double* w, std::size_t rows, std::size_t cols, const double* x, double* y) {
    for (std::size_t r = 0; r < rows; ++r) {
        const double* row = w + r * cols;
        double sum = 0.0;
        for (std::size_t c = 0; c < cols; ++c) sum += row[c] * x[c];
        y[r] = sum;
    }
}

// Four independent partial sums per row, so additions overlap.
void SplitSumLoop(const double* w, std::size_t rows, std::size_t cols, const double* x, double* y) {
    for (std::size_t r = 0; r < rows; ++r) {
        const double* row = w + r * cols;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        std::size_t c = 0;
        for (; c + 4 <= cols; c += 4) {
            s0 += row[c] * x[c];
            s1 += row[c + 1] * x[c + 1];
            s2 += row[c + 2] * x[c + 2];
            s3 += row[c + 3] * x[c + 3];
        }
        for (; c < cols; ++c) s0 += row[c] * x[c];
        y[r] = (s0 + s1) + (s2 + s3);
    }
}

// Four rows at a time share each load of x, two sums per row.
void FourRowLoop(const double* w, std::size_t rows, std::size_t cols, const double* x, double* y) {
    std::size_t r = 0;
    for (; r + 4 <= rows; r += 4) {
        const double* w0 = w + r * cols;
        const double* w1 = w0 + cols;
        const double* w2 = w1 + cols;
        const double* w3 = w2 + cols;
        double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0;
        std::size_t c = 0;
        for (; c + 2 <= cols; c += 2) {
            a0 += w0[c] * x[c];
            b0 += w0[c + 1] * x[c + 1];
            a1 += w1[c] * x[c];
            b1 += w1[c + 1] * x[c + 1];
            a2 += w2[c] * x[c];
            b2 += w2[c + 1] * x[c + 1];
            a3 += w3[c] * x[c];
            b3 += w3[c + 1] * x[c + 1];
        }
        if (c < cols) {
            a0 += w0[c] * x[c];
            a1 += w1[c] * x[c];
            a2 += w2[c] * x[c];
            a3 += w3[c] * x[c];
        }
        y[r] = a0 + b0;
        y[r + 1] = a1 + b1;
        y[r + 2] = a2 + b2;
        y[r + 3] = a3 + b3;
    }
    if (r < rows) SplitSumLoop(w + r * cols, rows - r, cols, x, y + r);
}

void EigenKernel(const double* w, std::size_t rows, std::size_t cols, const double* x, double* y) {
    using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const auto r = static_cast<Eigen::Index>(rows);
    const auto c = static_cast<Eigen::Index>(cols);
    Eigen::Map<Eigen::VectorXd>(y, r).noalias() =
        Eigen::Map<const Matrix>(w, r, c) * Eigen::Map<const Eigen::VectorXd>(x, c);
}

void BlasKernel(const double* w, std::size_t rows, std::size_t cols, const double* x, double* y) {
    const auto r = static_cast<blasint>(rows);
    const auto c = static_cast<blasint>(cols);
    cblas_dgemv(CblasRowMajor, CblasNoTrans, r, c, 1.0, w, c, x, 1, 0.0, y, 1);
}

struct Problem {
    std::vector<std::vector<double>> matrices;  // identical copies
    std::vector<double> x;
    std::vector<double> expected;
};

Problem MakeProblem(Shape shape, bool cold) {
    std::mt19937_64 random(shape.rows * 7919 + shape.cols);
    std::uniform_real_distribution<double> draw(-1.0, 1.0);
    Problem p;
    std::vector<double> w(shape.rows * shape.cols);
    for (double& v : w) v = draw(random);
    p.x.resize(shape.cols);
    for (double& v : p.x) v = draw(random);
    p.expected.resize(shape.rows);
    PlainLoop(w.data(), shape.rows, shape.cols, p.x.data(), p.expected.data());
    const std::size_t bytes = w.size() * sizeof(double);
    const std::size_t copies = cold ? (kColdPoolBytes + bytes - 1) / bytes : 1;
    p.matrices.assign(copies, w);
    return p;
}

bool SameAnswer(std::span<const double> y, std::span<const double> expected, std::size_t cols) {
    const double tolerance = 1e-12 * static_cast<double>(cols);  // sums of cols terms of size <= 1
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (!(std::fabs(y[i] - expected[i]) <= tolerance)) return false;
    }
    return true;
}

void RunKernel(benchmark::State& state, Shape shape, Kernel kernel, int blas_threads, bool cold) {
    const Problem p = MakeProblem(shape, cold);
    std::vector<double> y(shape.rows);
    if (blas_threads > 0) openblas_set_num_threads(blas_threads);
    std::size_t next = 0;
    for (auto _ : state) {
        kernel(p.matrices[next].data(), shape.rows, shape.cols, p.x.data(), y.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
        next = next + 1 == p.matrices.size() ? 0 : next + 1;
    }
    if (!SameAnswer(y, p.expected, shape.cols)) state.SkipWithError("kernel gave a different answer");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * shape.rows * shape.cols * sizeof(double)));
    if (blas_threads > 0) state.counters["threads"] = blas_threads;
}

struct Variant {
    const char* name;
    Kernel kernel;
    int blas_threads;  // 0: not OpenBLAS
};

void RegisterAll() {
    const int all_threads = openblas_get_num_threads();
    const Variant variants[] = {
        {"loop", PlainLoop, 0},
        {"loop-split-sum", SplitSumLoop, 0},
        {"loop-4-rows", FourRowLoop, 0},
        {"eigen", EigenKernel, 0},
        {"openblas-1-thread", BlasKernel, 1},
        {"openblas-all-threads", BlasKernel, all_threads},
    };
    for (const Shape& shape : kShapes) {
        const std::string shape_name = std::to_string(shape.rows) + "x" + std::to_string(shape.cols);
        const bool large = shape.rows * shape.cols * sizeof(double) >= kColdMinimumBytes;
        for (const bool cold : {false, true}) {
            if (cold && !large) continue;
            for (const Variant& v : variants) {
                const std::string name = "gemv/" + shape_name + "/" + v.name + (cold ? "/cold" : "/warm");
                benchmark::RegisterBenchmark(name.c_str(), [shape, v, cold](benchmark::State& state) {
                    RunKernel(state, shape, v.kernel, v.blas_threads, cold);
                })->Unit(shape.rows * shape.cols > 100'000 ? benchmark::kMicrosecond : benchmark::kNanosecond);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
