// SPDX-License-Identifier: MIT
// A network's scaling on either side (korvid2/network.h), applied in
// place in double.
#pragma once

#include <cstddef>

#include "korvid2/network.h"

namespace korvid2::detail {

// Raw inputs to the range the network was trained on.
void ScaleInputs(const Scaling& scaling, double* x, std::size_t count);
// The last layer's values back to raw outputs.
void UnscaleOutputs(const Scaling& scaling, double* y, std::size_t count);

}  // namespace korvid2::detail
