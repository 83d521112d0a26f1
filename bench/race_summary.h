// SPDX-License-Identifier: MIT
// The tables race_bench prints, and its verdict on each goal of the race
// with ONNX Runtime.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "summary.h"

namespace bench {

inline constexpr int kRacePrograms = 8;  // programs firing at once in the loaded case

struct Figures {
    double wall = 0;   // seconds per iteration
    double cpu = 0;    // CPU seconds of all threads per iteration
    double extra = 0;  // peak memory of an open, in bytes
};

// By "<what>/<who>/<label>": what is fire, loaded, batch, open, first-open
// or identity; who is ours-f64, ours-f64-1 (one thread), ours-f32,
// ours-onnx-f64, ort-f32-1, ort-f32 (its default threads), fann, ...
using Results = std::map<std::string, Figures>;

struct Network {
    std::string label;
    std::size_t parameters = 0;  // weights and biases
};

void PrintRace(std::ostream& out, const Results& results, const std::vector<Network>& networks,
               const MachineLoad& load, const std::string& ort_version);

}  // namespace bench
