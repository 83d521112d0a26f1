// SPDX-License-Identifier: MIT
// Graphs of layers written as ONNX (Concat for sources side by side, Add
// for the values a layer adds, several outputs concatenated) run in ONNX
// Runtime (through Node, as in onnx_runtime_peer_test.cpp) to the outputs
// firing gives, in DOUBLE and in FLOAT, and onnx.checker accepts every
// file. Skips the ONNX Runtime part, saying why, where it is missing.
#include <cmath>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2/fire.h"
#include "korvid2/onnx_writer.h"
#include "korvid2/reader.h"
#include "support/ort_runner.h"
#include "support/test_support.h"

namespace korvid2 {
namespace {
namespace fs = std::filesystem;

// "layer SIZE FUNCTION", the parts given, then `inputs` random weights
// per neuron and the biases (none for a layer without weights).
std::string LayerText(std::size_t size, const std::string& function, std::size_t inputs, const std::string& parts,
                      std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::string text = "layer " + std::to_string(size) + " " + function + "\n" + parts;
    if (inputs == 0) return text;
    text += "  weights";
    for (std::size_t k = 0; k < size * inputs; ++k) text += " " + std::to_string(u(rng));
    text += "\n  biases";
    for (std::size_t k = 0; k < size; ++k) text += " " + std::to_string(u(rng));
    return text + "\n";
}

struct GraphCase {
    std::string name;
    Network network;
};

void PrintTo(const GraphCase& c, std::ostream* os) { *os << c.name; }

Network Read(const std::string& text) {
    const ReadResult read = ReadNetwork(text);
    EXPECT_TRUE(read.Ok()) << read.Error().message << "\n" << text;
    return read.Ok() ? read.Value() : Network{};
}

std::vector<GraphCase> Cases() {
    std::mt19937_64 rng(3);
    const std::string head = "KORVID2-DEF 4\n";
    std::vector<GraphCase> cases;
    // x + relu(W x + b)
    cases.push_back({"residual_after_the_function",
                     Read(head + "inputs 3\n" + LayerText(3, "relu", 3, "", rng) +
                          LayerText(3, "linear", 0, "  from none\n  add inputs 1\n", rng) + "end\n")});
    // relu(x + W tanh(V x + c) + b)
    cases.push_back({"residual_before_the_function",
                     Read(head + "inputs 3\n" + LayerText(4, "tanh", 3, "", rng) +
                          LayerText(3, "relu", 4, "  add inputs\n", rng) + "end\n")});
    // W cat([x, tanh(V x + c)]) + b
    cases.push_back({"skip_by_concatenation", Read(head + "inputs 2\n" + LayerText(3, "tanh", 2, "", rng) +
                                                   LayerText(1, "linear", 5, "  from inputs 1\n", rng) + "end\n")});
    // Two heads on a shared layer, scaled back.
    cases.push_back({"two_outputs",
                     Read(head + "inputs 2\n" + LayerText(4, "tanh", 2, "", rng) + LayerText(2, "linear", 4, "", rng) +
                          LayerText(1, "logistic", 4, "  from 1\n", rng) +
                          "outputs 2 3\noutput_scaling standard 0.5 2  -1 0.25  3 1.5\nend\n")});
    // A layer without weights and a scale, the inputs among the outputs.
    cases.push_back({"outputs_with_the_inputs",
                     Read("KORVID2-DEF 4\ninputs 2\n" +
                          LayerText(2, "tanh", 0, "  from none\n  add inputs inputs\n  scale 2 0.5\n  shift 0.25 -1\n", rng) +
                          "outputs inputs 1\nend\n")});
    // The last layer a value already computed: it adds one source only.
    cases.push_back({"last_layer_an_earlier_value", Read(head + "inputs 2\n" + LayerText(2, "tanh", 2, "", rng) +
                                                         LayerText(2, "linear", 0, "  from none\n  add 1\n", rng) +
                                                         "end\n")});
    // FANN's shortcut layer with its steepness, then a residual over it.
    cases.push_back({"fann_shortcut_then_residual",
                     Read(head + "inputs 3\n" +
                          LayerText(3, "fann_sigmoid_symmetric", 3, "  from all\n  steepness 0.5 1 2\n", rng) +
                          LayerText(3, "linear", 0, "  from none\n  add 1 inputs\n", rng) + "end\n")});
    return cases;
}

// The network with its weights, biases and the scale and shift rounded
// to float, as the FLOAT file holds them.
Network RoundedToFloat(Network network) {
    const auto round = [](std::vector<double>& values) {
        for (double& v : values) v = static_cast<float>(v);
    };
    for (Layer& layer : network.layers) {
        round(layer.weights);
        round(layer.biases);
        round(layer.steepness);
        round(layer.scale);
        round(layer.shift);
    }
    return network;
}

void ExpectSameOutputs(const Network& read, const Network& written, double bound) {
    ASSERT_EQ(read.Outputs(), written.Outputs());
    for (const std::vector<double>& row : test::RandomRows(written.inputs, 9, 16)) {
        std::vector<double> a(written.Outputs()), b(written.Outputs());
        ASSERT_TRUE(Fire(read, row, a));
        ASSERT_TRUE(Fire(written, row, b));
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_LE(std::fabs(a[i] - b[i]), bound * std::max(1.0, std::fabs(b[i])));
    }
}

class GraphAsOnnx : public ::testing::TestWithParam<GraphCase> {};

TEST_P(GraphAsOnnx, OnnxRuntimeGivesWhatFiringGives) {
    const Network& net = GetParam().network;
    std::string problem;
    ASSERT_TRUE(IsConsistent(net, &problem)) << problem;
    // |ORT - ours| / max(1, |ours|): as onnx_runtime_peer_test.cpp.
    for (const auto& [precision, bound] : {std::pair{OnnxPrecision::Double, 1e-12}, std::pair{OnnxPrecision::Float, 2e-5}}) {
        const bool float32 = precision == OnnxPrecision::Float;
        SCOPED_TRACE(float32 ? "FLOAT" : "DOUBLE");
        std::string bytes;
        const std::optional<WriteError> written = WriteOnnx(net, precision, bytes);
        ASSERT_FALSE(written) << written->message;
        test::TempDir dir;
        const fs::path model = dir.Write("model.onnx", bytes);
        EXPECT_EQ(test::OnnxCheckerVerdict(model), "ok\n");
        const Network as_written = float32 ? RoundedToFloat(net) : net;
        // Our own reader reads these graphs back to the same outputs.
        const ReadResult back = ReadNetwork(bytes);
        ASSERT_TRUE(back.Ok()) << back.Error().message;
        ExpectSameOutputs(back.Value(), as_written, bound);
        if (const std::string missing = test::OrtMissing(); !missing.empty()) GTEST_SKIP() << missing;
        const std::vector<std::vector<double>> rows = test::RandomRows(net.inputs, 5, 32);
        std::string error;
        const std::vector<std::vector<double>> theirs = test::OrtOutputs(model, float32, rows, error);
        ASSERT_TRUE(error.empty()) << error;
        double worst = 0.0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::vector<double> ours(net.Outputs());
            ASSERT_TRUE(Fire(as_written, rows[r], ours));
            ASSERT_EQ(theirs[r].size(), ours.size());
            for (std::size_t i = 0; i < ours.size(); ++i) {
                worst = std::max(worst, std::fabs(theirs[r][i] - ours[i]) / std::max(1.0, std::fabs(ours[i])));
            }
        }
        EXPECT_LE(worst, bound);
        std::cout << GetParam().name << (float32 ? " FLOAT" : " DOUBLE") << ": largest deviation from ONNX Runtime "
                  << worst << "\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Graphs, GraphAsOnnx, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<GraphCase>& info) { return info.param.name; });

}  // namespace
}  // namespace korvid2
