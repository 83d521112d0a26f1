// SPDX-License-Identifier: MIT
// Firing one sample with the checks of FIRENET, for every caller that
// fires on values from outside: the classic calls and the korvid2 tool.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "korvid2/network.h"

namespace korvid2 {

// Fires `network` on the first network.inputs values of `inputs` and
// writes its network.Outputs() outputs to `outputs`. Returns 0, or
// KORVID2_E_NOT_FINITE when an input is not finite or an output overflowed
// (outputs then untouched), KORVID2_E_INTERNAL when a span is too short.
// On failure `detail`, if given, receives what failed ("input 3 is NaN").
std::int16_t FireChecked(const Network& network, std::span<const double> inputs, std::span<double> outputs,
                         std::string* detail = nullptr);

}  // namespace korvid2
