// SPDX-License-Identifier: MIT
#include "bench_case.h"

#include <algorithm>
#include <cmath>

namespace bench {

// Builds benchmark names, scores a runtime's outputs against the expected ones and picks fixed
// iteration counts from the network's parameter count.
std::string CaseName(const char* operation, const char* runtime, const BenchCase& c) {
    return std::string(operation) + "/" + runtime + "/" + c.network.label;
}

double OutputError(const BenchCase& c, const double* outputs) {
    double error = 0.0;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        // The floor of 1 makes small expectations compare absolutely: 0.003 for an expected 0.001
        // scores 0.002, while 202 for an expected 200 scores 0.01.
        const double scale = std::max(1.0, std::fabs(c.expected[i]));
        const double difference = std::fabs(outputs[i] - c.expected[i]) / scale;
        if (std::isnan(difference)) return INFINITY;  // max() would drop a NaN
        error = std::max(error, difference);
    }
    return error;
}

}  // namespace bench

namespace bench {

int FileIterations(const BenchCase& c, bool fann) {
    const std::size_t parameters = c.network.ParameterCount();
    // The bounds are strict: exactly 8,000,000 parameters still gets 10 iterations, or 3 for FANN.
    if (parameters > 8'000'000) return fann ? 2 : 5;
    if (parameters > 2'000'000) return fann ? 3 : 10;
    return fann ? 5 : 20;
}

}  // namespace bench
