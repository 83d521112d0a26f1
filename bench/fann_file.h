// SPDX-License-Identifier: MIT
// Writes a benchmark network in the saved-network format of the FANN
// library (its double build), so that FANN can load the same network.
#pragma once

#include <filesystem>

#include "bench_network.h"

namespace bench {

// Builds the network in FANN (tanh hidden layers, linear output, steepness
// 1, each layer's bias as FANN's bias neuron) and saves it to `path`.
// Throws std::runtime_error when FANN refuses or the file cannot be written.
void WriteFannFile(const BenchNetwork& network, const std::filesystem::path& path);

}  // namespace bench
