// SPDX-License-Identifier: MIT
// FANN's networks written as ONNX (support/fann_networks.h) run in ONNX
// Runtime (through Node, as in onnx_runtime_peer_test.cpp) to the outputs
// firing gives the network, in DOUBLE and in FLOAT, and onnx.checker
// accepts every file. Skips the ONNX Runtime part, saying why, where Node
// or ONNX Runtime is missing. Our own reader's reading back:
// onnx_read_back_test.cpp.
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2/fire.h"
#include "korvid2/onnx_writer.h"
#include "korvid2/reader.h"
#include "support/fann_networks.h"
#include "support/ort_runner.h"
#include "support/test_support.h"

namespace korvid2 {
namespace {
namespace fs = std::filesystem;

// |ORT - ours| / max(1, |ours|). Both compute in double, but ORT adds a
// Gemm's products in its own order where firing adds them in FANN's, and
// its exp, sin and cos may differ from the C library's in the last bit;
// steepness up to 2 and FANN's descaling multiply those few ulps.
constexpr double kBound = 1e-12;

// |theirs - ours| / max(1, |ours|), the largest over every row's outputs,
// where ours is firing the network on the row.
double LargestDeviation(const Network& net, const std::vector<std::vector<double>>& rows,
                        const std::vector<std::vector<double>>& theirs) {
    double worst = 0.0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::vector<double> ours(net.Outputs());
        EXPECT_TRUE(Fire(net, rows[r], ours));
        EXPECT_EQ(theirs[r].size(), ours.size());
        if (theirs[r].size() != ours.size()) return INFINITY;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            worst = std::max(worst, std::fabs(theirs[r][i] - ours[i]) / std::max(1.0, std::fabs(ours[i])));
        }
    }
    return worst;
}

class FannAsOnnx : public ::testing::TestWithParam<test::FannCase> {};

TEST_P(FannAsOnnx, OnnxRuntimeGivesWhatFiringGives) {
    const Network& net = GetParam().network;
    std::string problem;
    ASSERT_TRUE(IsConsistent(net, &problem)) << problem;
    std::string bytes;
    const std::optional<WriteError> written = WriteOnnx(net, OnnxPrecision::Double, bytes);
    ASSERT_FALSE(written) << written->message;
    test::TempDir dir;
    const fs::path model = dir.Write("model.onnx", bytes);
    EXPECT_EQ(test::OnnxCheckerVerdict(model), "ok\n");

    if (const std::string missing = test::OrtMissing(); !missing.empty()) GTEST_SKIP() << missing;
    std::vector<std::vector<double>> rows = test::RandomRows(net.inputs, 7, 64);
    test::ToRawInputs(net, rows);
    std::string error;
    const std::vector<std::vector<double>> theirs = test::OrtOutputs(model, false, rows, error);
    ASSERT_TRUE(error.empty()) << error;
    double worst = 0.0;
    ASSERT_NO_FATAL_FAILURE(worst = LargestDeviation(net, rows, theirs));
    EXPECT_LE(worst, kBound);
    std::cout << GetParam().name << ": largest deviation from ONNX Runtime " << worst << "\n";
}

// In FLOAT, ONNX Runtime computes in float32 what firing computes in
// double from the same rounded numbers: each operation rounds to 2^-24
// relative, so a sum is off by about 2^-24 of the sum of its terms'
// sizes, which steepness, a function's slope and descaling multiply; the
// bound of the other networks' FLOAT files (onnx_runtime_peer_test.cpp).
constexpr double kFloatBound = 2e-5;

TEST_P(FannAsOnnx, FloatRunsCloseInOnnxRuntime) {
    if (const std::string missing = test::OrtMissing(); !missing.empty()) GTEST_SKIP() << missing;
    std::string bytes;
    const std::optional<WriteError> written = WriteOnnx(GetParam().network, OnnxPrecision::Float, bytes);
    ASSERT_FALSE(written) << written->message;
    test::TempDir dir;
    const fs::path model = dir.Write("model.onnx", bytes);
    const Network net = test::RoundedToFloat(GetParam().network);
    std::vector<std::vector<double>> rows = test::RandomRows(net.inputs, 8, 64);
    test::ToRawInputs(net, rows);
    for (auto& row : rows) {
        for (double& v : row) v = static_cast<float>(v);
    }
    std::string error;
    const std::vector<std::vector<double>> theirs = test::OrtOutputs(model, true, rows, error);
    ASSERT_TRUE(error.empty()) << error;
    double worst = 0.0;
    ASSERT_NO_FATAL_FAILURE(worst = LargestDeviation(net, rows, theirs));
    EXPECT_LE(worst, kFloatBound);
    std::cout << GetParam().name << " FLOAT: largest deviation from ONNX Runtime " << worst << "\n";
}

INSTANTIATE_TEST_SUITE_P(Networks, FannAsOnnx, ::testing::ValuesIn(test::FannOnnxCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korvid2
