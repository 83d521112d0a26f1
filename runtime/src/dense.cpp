// The dense kernel is our own loop. Large layers are shared out by rows
// among a few short-lived threads; measured on the 101-2048-2048-101
// network this beats one thread by about 2x. OpenBLAS's threaded dgemv
// was faster still, but its idle threads then spin for a long time after
// every call (1.5 s of CPU in the second after one 0.3 ms firing), which
// a library inside a desktop program cannot afford. See docs/runtime.md.
#include "dense.h"

#include <algorithm>

#include "parallel.h"

namespace korvid2::detail {
namespace {

// From this many weights on (4 MiB of them), a layer is worth threads.
constexpr std::size_t kParallelMinimum = std::size_t{1} << 19;

double Dot(const double* w, const double* x, std::size_t n) {
    double even = 0.0;
    double odd = 0.0;
    std::size_t j = 0;
    for (; j + 2 <= n; j += 2) {
        even += w[j] * x[j];
        odd += w[j + 1] * x[j + 1];
    }
    if (j < n) even += w[j] * x[j];
    return even + odd;
}

// Four rows at once share each load of x; two sums per row break the
// dependency chain of one long addition.
void DenseRows(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
               const double* x, double* y) {
    std::size_t i = 0;
    for (; i + 4 <= rows; i += 4) {
        const double* w0 = weights + i * cols;
        const double* w1 = w0 + cols;
        const double* w2 = w1 + cols;
        const double* w3 = w2 + cols;
        double a0 = 0, a1 = 0, a2 = 0, a3 = 0, b0 = 0, b1 = 0, b2 = 0, b3 = 0;
        std::size_t j = 0;
        for (; j + 2 <= cols; j += 2) {
            a0 += w0[j] * x[j];
            b0 += w0[j + 1] * x[j + 1];
            a1 += w1[j] * x[j];
            b1 += w1[j + 1] * x[j + 1];
            a2 += w2[j] * x[j];
            b2 += w2[j + 1] * x[j + 1];
            a3 += w3[j] * x[j];
            b3 += w3[j + 1] * x[j + 1];
        }
        if (j < cols) {
            a0 += w0[j] * x[j];
            a1 += w1[j] * x[j];
            a2 += w2[j] * x[j];
            a3 += w3[j] * x[j];
        }
        y[i] = biases[i] + (a0 + b0);
        y[i + 1] = biases[i + 1] + (a1 + b1);
        y[i + 2] = biases[i + 2] + (a2 + b2);
        y[i + 3] = biases[i + 3] + (a3 + b3);
    }
    for (; i < rows; ++i) y[i] = biases[i] + Dot(weights + i * cols, x, cols);
}

}  // namespace

void DenseForward(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                  const double* x, double* y) {
    const std::size_t parts = std::min<std::size_t>(WorkerCount(), rows / 4);
    if (rows * cols < kParallelMinimum || parts < 2) {
        DenseRows(weights, biases, rows, cols, x, y);
        return;
    }
    // Blocks of whole groups of four rows, so each part runs the fast path.
    const std::size_t block = (rows / parts + 3) / 4 * 4;
    RunInParallel(parts, [&](std::size_t k) {
        const std::size_t first = std::min(rows, k * block);
        const std::size_t last = k + 1 == parts ? rows : std::min(rows, first + block);
        DenseRows(weights + first * cols, biases + first, last - first, cols, x, y + first);
    });
}

}  // namespace korvid2::detail
