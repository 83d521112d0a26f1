// SPDX-License-Identifier: MIT
#include "korvid2/checked_fire.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "korvid2.h"
#include "korvid2/fire.h"

namespace korvid2 {
namespace {

// The first value that is not finite, or values.size().
std::size_t FirstNotFinite(std::span<const double> values) {
    return static_cast<std::size_t>(
        std::find_if(values.begin(), values.end(), [](double value) { return !std::isfinite(value); }) -
        values.begin());
}

std::string NotFinite(const char* what, std::size_t index, double value) {
    return std::string(what) + " " + std::to_string(index) + " is " +
           (std::isnan(value) ? "NaN" : value > 0 ? "infinite" : "minus infinite");
}

}  // namespace

std::int16_t FireChecked(const Network& network, std::span<const double> inputs, std::span<double> outputs,
                         std::string* detail) {
    const std::size_t count = network.Outputs();
    if (inputs.size() < network.inputs || outputs.size() < count) return KORVID2_E_INTERNAL;
    const std::span<const double> read = inputs.first(network.inputs);
    if (const std::size_t bad = FirstNotFinite(read); bad < read.size()) {
        if (detail) *detail = NotFinite("input", bad, read[bad]) + ", not a finite number";
        return KORVID2_E_NOT_FINITE;
    }
    // Computed aside, so that an overflow reaches the caller as a code and
    // leaves the outputs as they were: on the stack for a small network,
    // else in storage kept per thread (a firing allocates nothing once it
    // is large enough).
    double small[kFireOnStackValues];
    double* results = small;
    if (count > kFireOnStackValues) {
        thread_local std::vector<double> large;
        if (large.size() < count) large.resize(count);
        results = large.data();
    }
    if (!Fire(network, inputs, std::span(results, count))) return KORVID2_E_INTERNAL;
    const std::span<const double> computed(results, count);
    if (const std::size_t bad = FirstNotFinite(computed); bad < count) {
        if (detail) *detail = NotFinite("output", bad, computed[bad]) + " (the computation overflowed)";
        return KORVID2_E_NOT_FINITE;
    }
    std::copy_n(results, count, outputs.begin());
    return KORVID2_OK;
}

}  // namespace korvid2
