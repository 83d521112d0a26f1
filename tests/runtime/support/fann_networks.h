// SPDX-License-Identifier: MIT
// FANN's networks as the ONNX writer must write them: each of FANN's
// functions, steepness and its limit, functions per neuron, sparse and
// shortcut layers, FANN's stored scaling, and the shipped sample libfann
// trained; shared by the tests against ONNX Runtime and our own reader.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "korvid2/network.h"

namespace korvid2::test {

struct FannCase {
    std::string name;
    Network network;
};

inline void PrintTo(const FannCase& c, std::ostream* os) { *os << c.name; }

std::vector<FannCase> FannOnnxCases();

// The network with every number a FLOAT file holds rounded to float.
Network RoundedToFloat(Network net);

// Rows of raw inputs around those the network was trained on, where it
// has FANN's scaling (random rows as they are otherwise).
void ToRawInputs(const Network& net, std::vector<std::vector<double>>& rows);

}  // namespace korvid2::test
