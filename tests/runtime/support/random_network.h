// SPDX-License-Identifier: MIT
// Random networks that use every part of the model, for round trips.
#pragma once

#include <random>
#include <string>

#include "korvid2/network.h"
#include "korvid2/reader.h"

namespace korvid2::test {

// Layers of 1 to 6 neurons with every activation in turn (some mixed), some
// with steepness, some reading all earlier values; scaling and names on
// either side. A graph's layers also list sources (concatenated), add
// earlier values, or have no weights, and its outputs may list sources.
// The result is consistent (IsConsistent).
Network RandomNetwork(std::mt19937_64& rng, std::size_t layer_count, bool graph = false);

// Whether two networks hold exactly the same fields, numbers compared bit
// for bit; `difference` (if given) names the first field that differs.
bool SameNetwork(const Network& a, const Network& b, std::string* difference = nullptr);

// Whether two reads came out the same: the same network, or the same error
// (code, place and message); `difference` (if given) says how they differ.
bool SameRead(const ReadResult& a, const ReadResult& b, std::string* difference = nullptr);

}  // namespace korvid2::test
