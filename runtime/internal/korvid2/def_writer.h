// SPDX-License-Identifier: MIT
// Writing a network as a ".def" network definition (docs/def-format.md):
// the one writer that the tool, the sample trainer, the benchmarks and the
// tests use. Every number is written in its shortest form that reads back
// as exactly the same double, so reading the text gives a network that
// fires bit for bit as the one written.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "korvid2/network.h"

namespace korvid2 {

struct DefOptions {
    // Written as "# ..." lines after the first line; each must be one line.
    std::vector<std::string> comments;
    // 0: the lowest version that holds the network (DefVersionNeeded);
    // 1 to 4: that version, if it holds the network.
    int version = 0;
};

// Whether version 1 of the format holds the network: every layer is plain
// (one activation, no steepness, reading the previous layer, adding
// nothing) with one of linear, logistic, tanh, relu or softmax, the outputs
// are the last layer's, and no scaling is FANN's.
bool FitsDefVersion1(const Network& network);
// The lowest version that holds the network: 1 when it fits; 4 when a
// layer lists its sources or adds some, or the outputs list theirs; 3 when
// a layer uses a function of version 3 (silu ... layer_norm, prelu with
// its slopes) or a scale and shift; else 2.
int DefVersionNeeded(const Network& network);

// The whole text, or an empty string when the network is not consistent
// (IsConsistent), a comment holds a line break, or the version asked for
// cannot hold it; `problem` (if given) then says why.
std::string DefText(const Network& network, const DefOptions& options = {}, std::string* problem = nullptr);

// Writes DefText to a host path (replacing the file). Returns false with
// `problem` set when the text cannot be made or the file cannot be written.
bool WriteDefFile(const Network& network, const std::filesystem::path& path, const DefOptions& options = {},
                  std::string* problem = nullptr);

}  // namespace korvid2
