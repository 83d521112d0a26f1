// SPDX-License-Identifier: MIT
// The tables of outputs PyTorch computed for the committed fixtures
// (onnx/outputs.txt, onnx/graph_outputs.txt, written by
// onnx/make_fixtures.py): rows "model FILE FLOAT_BOUND DOUBLE_BOUND", each
// followed by rows "case INPUTS | FLOAT_OUTPUTS | DOUBLE_OUTPUTS".
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace korvid2::test {

struct TorchCase {
    std::vector<double> inputs;
    std::vector<double> float_outputs;   // the module in its own precision
    std::vector<double> double_outputs;  // the same weights, computed in double
};

struct TorchModel {
    std::string file;
    double float_bound = 0.0;
    double double_bound = 0.0;
    std::vector<TorchCase> cases;
};

inline void PrintTo(const TorchModel& model, std::ostream* os) { *os << model.file; }

// Every model of the table; a word that is not a number fails the test
// that loads it.
std::vector<TorchModel> LoadTorchModels(const std::filesystem::path& table);

// |ours - theirs| / max(1, |theirs|), the largest over the values.
double Deviation(const std::vector<double>& ours, const std::vector<double>& theirs);

}  // namespace korvid2::test
