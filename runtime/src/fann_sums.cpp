/*
 * Computes each neuron's weighted sum plus bias with the terms added in libfann's order, since
 * floating-point addition in another order can round differently. FannSums gives a neuron's terms
 * as a function of their position, and FannOrderSum decides in which order those positions are
 * added.
 */
#include "fann_sums.h"

namespace korvid2::detail {
namespace {

// libfann's unrolled loop: the first (count mod 4) terms from the last of
// them down, then groups of four, each group summed before it is added.
template <class Term>
double FannOrderSum(std::size_t count, Term term) {
    double sum = 0.0;
    const std::size_t rest = count & 3;
    // With 7 terms, rest is 3: terms 2, 1 and 0 are added singly, then 3 to 6 as one group.
    for (std::size_t k = rest; k-- > 0;) sum += term(k);
    for (std::size_t k = rest; k != count; k += 4) sum += term(k) + term(k + 1) + term(k + 2) + term(k + 3);
    return sum;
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
    // For AllEarlier the bias stands right after the network's own inputs: with 2 of them and 4
    // columns the terms are w0, w1, bias, w2, w3.
    const std::size_t bias_at = layer.reads == LayerInputs::AllEarlier ? network_inputs : columns;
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
