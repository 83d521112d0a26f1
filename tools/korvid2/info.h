// SPDX-License-Identifier: MIT
// The text of "korvid2 info": what a network takes, computes and gives.
#pragma once

#include <string>
#include <vector>

#include "korvid2/network.h"

namespace cli {

std::string InfoText(const std::string& file, const korvid2::Network& network);

// What a layer is, in parts that info joins with ", ": "4 neurons", "tanh",
// "reads the inputs and every earlier layer", "reads the inputs and layer
// 2 side by side", "adds layer 1", "no weights", "steepness 0.5", ...
std::vector<std::string> LayerParts(const korvid2::Layer& layer);

// Sources as words: "the inputs, layer 1 and layer 3".
std::string SourcesText(const std::vector<korvid2::Source>& sources);

// A side's scaling, such as "standard, (x - MEAN) / SD"; "none" without.
std::string ScalingSummary(const korvid2::Scaling& scaling, bool input_side);

}  // namespace cli
