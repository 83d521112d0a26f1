// SPDX-License-Identifier: MIT
// Firing several rows together, layer by layer: each layer's weights are
// read once for a group of rows (the dense kernel's several-sample form)
// rather than once per row, with every row's bits those Fire gives it.
#pragma once

#include <cstddef>

#include "korvid2/network.h"
#include "model/fire_rows.h"

namespace korvid2::detail {

// As FireRows (fire_rows.h) for the double model.
void FireBatch(const Network& network, std::size_t rows, const double* in, std::size_t in_stride, double* out,
               std::size_t out_stride);
// And for the float model (only for a chain of layers, Network::IsChain), each row's functions applied in double as FireRows
// applies them to one row.
void FireFloatBatch(const FloatNetwork& model, std::size_t rows, const float* in, std::size_t in_stride, float* out,
                    std::size_t out_stride);

}  // namespace korvid2::detail
