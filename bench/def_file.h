// SPDX-License-Identifier: MIT
// Writes a benchmark network as a ".def" network definition file.
#pragma once

#include <filesystem>
#include <string>

#include "bench_network.h"
#include "korvid2/network.h"

namespace bench {

// The benchmark network as the runtime's model (weights row-major).
korvid2::Network ToModel(const BenchNetwork& network);

// The whole file text, as the runtime writes it: numbers in their shortest
// exact form, one neuron's weights per line.
std::string DefText(const BenchNetwork& network);

// Writes DefText to `path`; throws std::runtime_error when writing fails.
void WriteDefFile(const BenchNetwork& network, const std::filesystem::path& path);

}  // namespace bench
