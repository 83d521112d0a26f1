// SPDX-License-Identifier: MIT
// The text of "korvid2 info": what a network takes, computes and gives.
#pragma once

#include <string>

#include "korvid2/network.h"

namespace cli {

std::string InfoText(const std::string& file, const korvid2::Network& network);

}  // namespace cli
