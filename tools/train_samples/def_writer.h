// Writes a sample network as a ".def" network definition file.
#pragma once

#include <string>

#include "sample_network.h"

namespace samples {

// Shortest decimal text that reads back to exactly `value` (locale-free).
std::string NumberText(double value);

// The whole file text; one neuron's weights per line for readability.
std::string DefText(const SampleNetwork& network);

}  // namespace samples
