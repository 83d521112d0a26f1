// SPDX-License-Identifier: MIT
// Graphs of layers as PyTorch users write them (a residual MLP, a ResNet
// block, a skip by concatenation, two heads), written as .def files by
// onnx/graph_nets.py with the outputs PyTorch computes for them
// (onnx/graph_outputs.txt): firing in double agrees with the module run in
// double, and the native interface's float32 with the float module.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2.h"
#include "korvid2/fire.h"
#include "korvid2/reader.h"
#include "support/torch_outputs.h"

namespace korvid2 {
namespace {
namespace fs = std::filesystem;

const fs::path kOnnxDir = KORVID2_TEST_ONNX_DIR;

using test::Deviation;
using test::TorchCase;
using TorchGraph = test::TorchModel;

class TorchGraphs : public ::testing::TestWithParam<TorchGraph> {};

TEST_P(TorchGraphs, FireAsPyTorchComputes) {
    const TorchGraph& graph = GetParam();
    ASSERT_FALSE(graph.cases.empty());
    const fs::path path = kOnnxDir / "graphs" / graph.file;
    const ReadResult read = ReadNetworkFile(path);
    ASSERT_TRUE(read.Ok()) << read.Error().message;
    ASSERT_FALSE(read.Value().IsChain());
    const std::size_t inputs = read.Value().inputs, outputs = read.Value().Outputs();
    korvid2_net* wide = nullptr;
    korvid2_net* narrow = nullptr;
    ASSERT_EQ(korvid2_open(path.c_str(), 0, &wide), KORVID2_OK) << korvid2_last_error();
    ASSERT_EQ(korvid2_open(path.c_str(), KORVID2_FLOAT32, &narrow), KORVID2_OK) << korvid2_last_error();
    // Every case in one batch through the native interface, and each alone through Fire.
    std::vector<double> in;
    std::vector<float> in_float;
    for (const TorchCase& c : graph.cases) {
        ASSERT_EQ(c.inputs.size(), inputs);
        ASSERT_EQ(c.double_outputs.size(), outputs);
        in.insert(in.end(), c.inputs.begin(), c.inputs.end());
        in_float.insert(in_float.end(), c.inputs.begin(), c.inputs.end());
    }
    const std::size_t rows = graph.cases.size();
    std::vector<double> out(rows * outputs);
    std::vector<float> out_float(rows * outputs);
    ASSERT_EQ(korvid2_run(wide, rows, in.data(), inputs, out.data(), outputs), KORVID2_OK) << korvid2_last_error();
    ASSERT_EQ(korvid2_run_float(narrow, rows, in_float.data(), inputs, out_float.data(), outputs), KORVID2_OK);
    korvid2_close(wide);
    korvid2_close(narrow);
    double worst_double = 0.0, worst_float = 0.0;
    for (std::size_t r = 0; r < rows; ++r) {
        const TorchCase& c = graph.cases[r];
        std::vector<double> fired(outputs);
        ASSERT_TRUE(Fire(read.Value(), c.inputs, fired));
        worst_double = std::max(worst_double, Deviation(fired, c.double_outputs));
        const std::vector<double> batch(out.begin() + static_cast<std::ptrdiff_t>(r * outputs),
                                        out.begin() + static_cast<std::ptrdiff_t>((r + 1) * outputs));
        EXPECT_EQ(batch, fired) << "row " << r << ": korvid2_run gives Fire's bits";
        const std::vector<double> single(out_float.begin() + static_cast<std::ptrdiff_t>(r * outputs),
                                         out_float.begin() + static_cast<std::ptrdiff_t>((r + 1) * outputs));
        worst_float = std::max(worst_float, Deviation(single, c.float_outputs));
    }
    EXPECT_LE(worst_double, graph.double_bound);
    EXPECT_LE(worst_float, graph.float_bound);
    std::cout << graph.file << ": largest deviation " << worst_double << " from torch in double, " << worst_float
              << " in float32\n";
}

INSTANTIATE_TEST_SUITE_P(Graphs, TorchGraphs, ::testing::ValuesIn(test::LoadTorchModels(kOnnxDir / "graph_outputs.txt")),
                         [](const auto& info) { return fs::path(info.param.file).stem().string(); });

}  // namespace
}  // namespace korvid2
