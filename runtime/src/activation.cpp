#include "activation.h"

#include <algorithm>
#include <cmath>

namespace korvid2::detail {
namespace {

// Subtracting the largest value first keeps exp() from overflowing.
void Softmax(double* values, std::size_t count) {
    const double largest = *std::max_element(values, values + count);
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = std::exp(values[i] - largest);
        sum += values[i];
    }
    for (std::size_t i = 0; i < count; ++i) values[i] /= sum;
}

}  // namespace

void Activate(Activation activation, double* values, std::size_t count) {
    switch (activation) {
        case Activation::Linear: return;
        case Activation::Logistic:
            for (std::size_t i = 0; i < count; ++i) values[i] = 1.0 / (1.0 + std::exp(-values[i]));
            return;
        case Activation::Tanh:
            for (std::size_t i = 0; i < count; ++i) values[i] = std::tanh(values[i]);
            return;
        case Activation::Relu:
            // NaN (an overflow such as inf - inf) passes, so that it is seen
            // at the outputs and not taken for a 0.
            for (std::size_t i = 0; i < count; ++i) {
                values[i] = values[i] > 0.0 || std::isnan(values[i]) ? values[i] : 0.0;
            }
            return;
        case Activation::Softmax:
            if (count > 0) Softmax(values, count);
            return;
    }
}

}  // namespace korvid2::detail
