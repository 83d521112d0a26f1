// SPDX-License-Identifier: MIT
// Firing: one forward pass of a network on one input vector.
#pragma once

#include <cstddef>
#include <span>

#include "korvid2/network.h"

namespace korvid2 {

// Networks whose widest vector of values (every value, for a network that
// is not a chain) is at most this many fire with their scratch on the
// stack (2 x 2 KiB), larger ones in storage kept per thread.
inline constexpr std::size_t kFireOnStackValues = 256;

// Reads the first network.inputs values of `inputs` and writes the first
// network.Outputs() values of `outputs`; returns false, writing nothing,
// when either span is shorter than that. Scaling is applied on both sides.
// Safe to call from several threads on the same network: the network is
// only read, and scratch space is per thread.
bool Fire(const Network& network, std::span<const double> inputs, std::span<double> outputs);

// Lays the weights of every layer that the dense kernel sums (those
// without a steepness) out in its row blocks (WeightOrder::RowBlocks),
// in place, for the faster kernel; firing gives the same bits either way.
// Opening through the runtime does this; a network built in code or read
// with ReadNetwork fires row-major unless prepared. Throws std::bad_alloc
// when the scratch of one block of eight rows cannot be had.
void PrepareForFiring(Network& network);

}  // namespace korvid2
