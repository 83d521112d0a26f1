// SPDX-License-Identifier: MIT
// Writes a sample network as a ".def" network definition file, with the
// runtime's own writer.
#pragma once

#include <string>

#include "korvid2/network.h"
#include "sample_network.h"

namespace samples {

// The network in the runtime's model; throws when it is not consistent.
korvid2::Network ToModel(const SampleNetwork& network);

// The whole file text; one neuron's weights per line for readability.
std::string DefText(const SampleNetwork& network);

}  // namespace samples
