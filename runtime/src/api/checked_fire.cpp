// SPDX-License-Identifier: MIT
#include "korvid2/checked_fire.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "korvid2.h"
#include "korvid2/fire.h"

namespace korvid2 {
namespace {

bool AllFinite(std::span<const double> values) {
    return std::all_of(values.begin(), values.end(), [](double value) { return std::isfinite(value); });
}

}  // namespace

std::int16_t FireChecked(const Network& network, std::span<const double> inputs, std::span<double> outputs) {
    const std::size_t count = network.Outputs();
    if (inputs.size() < network.inputs || outputs.size() < count) return KORVID2_E_INTERNAL;
    if (!AllFinite(inputs.first(network.inputs))) return KORVID2_E_NOT_FINITE;
    // Computed aside, so that an overflow reaches the caller as a code and
    // leaves the outputs as they were.
    std::array<double, KORVID2_SLOTS> results;
    if (!Fire(network, inputs, results)) return KORVID2_E_INTERNAL;
    if (!AllFinite(std::span<const double>(results).first(count))) return KORVID2_E_NOT_FINITE;
    std::copy_n(results.begin(), count, outputs.begin());
    return KORVID2_OK;
}

}  // namespace korvid2
