// SPDX-License-Identifier: MIT
#include "model/fann_sums.h"

namespace korvid2::detail {
namespace {

// libfann's unrolled loop: the first (count mod 4) terms from the last of
// them down, then groups of four, each group summed before it is added.
template <class Term>
double FannOrderSum(std::size_t count, Term term) {
    double sum = 0.0;
    const std::size_t rest = count & 3;
    for (std::size_t k = rest; k-- > 0;) sum += term(k);
    for (std::size_t k = rest; k != count; k += 4) sum += term(k) + term(k + 1) + term(k + 2) + term(k + 3);
    return sum;
}

// The same order for `Rows` neurons at once, bias last (the layer reads the
// previous one): their additions are independent, so they overlap, while
// each neuron's own additions stay exactly in FANN's order.
template <std::size_t Rows>
void BiasLastRows(const double* w, const double* bias, std::size_t n, const double* x, double* y) {
    const std::size_t count = n + 1;
    const std::size_t rest = count & 3;
    double sum[Rows] = {};
    for (std::size_t k = rest; k-- > 0;) {
        for (std::size_t r = 0; r < Rows; ++r) sum[r] += k < n ? w[r * n + k] * x[k] : bias[r];
    }
    std::size_t k = rest;
    for (; k + 4 <= n; k += 4) {
        for (std::size_t r = 0; r < Rows; ++r) {
            const double* row = w + r * n;
            sum[r] += row[k] * x[k] + row[k + 1] * x[k + 1] + row[k + 2] * x[k + 2] + row[k + 3] * x[k + 3];
        }
    }
    if (k < count) {  // the last group: three products and the bias
        for (std::size_t r = 0; r < Rows; ++r) {
            const double* row = w + r * n;
            sum[r] += row[k] * x[k] + row[k + 1] * x[k + 1] + row[k + 2] * x[k + 2] + bias[r];
        }
    }
    for (std::size_t r = 0; r < Rows; ++r) y[r] = sum[r];
}

}  // namespace

void FannSums(const Layer& layer, std::size_t network_inputs, const double* x, double* y) {
    const std::size_t columns = layer.inputs;
    if (!layer.connection_counts.empty()) {
        const std::uint32_t* listed = layer.connection_columns.data();
        for (std::size_t i = 0; i < layer.size; ++i) {
            const double* w = layer.weights.data() + i * columns;
            const double bias = layer.biases[i];
            const std::size_t count = layer.connection_counts[i];
            y[i] = FannOrderSum(count, [&](std::size_t k) {
                const std::uint32_t c = listed[k];
                return c == columns ? bias : w[c] * x[c];
            });
            listed += count;
        }
        return;
    }
    if (layer.reads == LayerInputs::Previous) {
        const double* w = layer.weights.data();
        std::size_t i = 0;
        for (; i + 4 <= layer.size; i += 4) BiasLastRows<4>(w + i * columns, &layer.biases[i], columns, x, y + i);
        for (; i < layer.size; ++i) BiasLastRows<1>(w + i * columns, &layer.biases[i], columns, x, y + i);
        return;
    }
    const std::size_t bias_at = network_inputs;
    for (std::size_t i = 0; i < layer.size; ++i) {
        const double* w = layer.weights.data() + i * columns;
        const double bias = layer.biases[i];
        y[i] = FannOrderSum(columns + 1, [&](std::size_t k) {
            if (k < bias_at) return w[k] * x[k];
            if (k == bias_at) return bias;
            return w[k - 1] * x[k - 1];
        });
    }
}

}  // namespace korvid2::detail
