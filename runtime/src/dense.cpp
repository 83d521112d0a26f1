// Small layers use a plain loop (a BLAS call costs more than their whole
// product); large ones go to OpenBLAS, whose threaded matrix-vector product
// runs at memory speed. Both measured; see docs/runtime.md.
#include "dense.h"

#include <cblas.h>

#include <algorithm>

namespace korvid2::detail {
namespace {

// Below this many weights the plain loop wins.
constexpr std::size_t kBlasMinimum = 64 * 1024;

double Dot(const double* w, const double* x, std::size_t n) {
    // Two sums break the dependency chain of one long addition.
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

void DenseLoop(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
               const double* x, double* y) {
    for (std::size_t i = 0; i < rows; ++i) y[i] = biases[i] + Dot(weights + i * cols, x, cols);
}

}  // namespace

void DenseForward(const double* weights, const double* biases, std::size_t rows, std::size_t cols,
                  const double* x, double* y) {
    if (rows * cols < kBlasMinimum) {
        DenseLoop(weights, biases, rows, cols, x, y);
        return;
    }
    std::copy(biases, biases + rows, y);
    cblas_dgemv(CblasRowMajor, CblasNoTrans, static_cast<blasint>(rows), static_cast<blasint>(cols), 1.0,
                weights, static_cast<blasint>(cols), x, 1, 1.0, y, 1);
}

}  // namespace korvid2::detail
