// SPDX-License-Identifier: MIT
// Networks written as ONNX run in ONNX Runtime (npm onnxruntime-node,
// through Node: scripts/onnxruntime.sh installs it under build/) to the
// outputs firing gives: every model of onnx/models read and written again,
// in DOUBLE and in FLOAT. Skips, saying why, where Node or ONNX Runtime is
// missing.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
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

const fs::path kOnnxDir = KORVID2_TEST_ONNX_DIR;
using test::OrtMissing;
using test::OrtOutputs;

// The operators ONNX Runtime's CPU provider (1.30) runs in float only: a
// DOUBLE file that uses one is refused there ("Could not find an
// implementation for LeakyRelu(6)"), and only its FLOAT file is compared.
const std::string_view kFloatOnlyInOrt[] = {"LeakyRelu", "Elu", "Selu", "Softplus", "Erf", "HardSigmoid",
                                            "PRelu", "Celu", "Softsign", "HardSwish"};

// The float-only operator ONNX Runtime's error names, or empty.
std::string FloatOnlyOperator(const std::string& error) {
    const std::string marker = "Could not find an implementation for ";
    const std::size_t at = error.find(marker);
    if (at == std::string::npos) return {};
    const std::string op = error.substr(at + marker.size(), error.find('(', at) - at - marker.size());
    for (const std::string_view known : kFloatOnlyInOrt) {
        if (op == known) return op;
    }
    return {};
}

struct Precision {
    OnnxPrecision precision;
    // |ORT - ours| / max(1, |ours|): in DOUBLE the two differ in the order
    // of additions and their functions' last bits; in FLOAT ORT computes in
    // float32 what the runtime computes in double from the same weights.
    double bound;
};

void ExpectOrtAgrees(const Network& network, const std::string& name) {
    for (const Precision p : {Precision{OnnxPrecision::Double, 1e-12}, Precision{OnnxPrecision::Float, 2e-5}}) {
        const bool float32 = p.precision == OnnxPrecision::Float;
        SCOPED_TRACE(name + (float32 ? " in FLOAT" : " in DOUBLE"));
        std::string bytes;
        const std::optional<WriteError> written = WriteOnnx(network, p.precision, bytes);
        ASSERT_FALSE(written) << written->message;
        test::TempDir dir;
        const fs::path model = dir.Write("model.onnx", bytes);
        // The runtime's outputs are those of the file as written (in FLOAT, weights rounded).
        const ReadResult read = ReadNetworkFile(model);
        ASSERT_TRUE(read.Ok()) << read.Error().message;
        const std::vector<std::vector<double>> rows = test::RandomRows(network.inputs, 11);
        std::string error;
        const std::vector<std::vector<double>> theirs = OrtOutputs(model, float32, rows, error);
        if (const std::string op = FloatOnlyOperator(error); !float32 && !op.empty()) {
            std::cout << name << " DOUBLE: not run, ONNX Runtime has no double " << op << "\n";
            continue;
        }
        ASSERT_TRUE(error.empty()) << error;
        double worst = 0.0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::vector<double> ours(read.Value().Outputs());
            ASSERT_TRUE(Fire(read.Value(), rows[r], ours));
            ASSERT_EQ(theirs[r].size(), ours.size());
            for (std::size_t i = 0; i < ours.size(); ++i) {
                worst = std::max(worst, std::fabs(theirs[r][i] - ours[i]) / std::max(1.0, std::fabs(ours[i])));
            }
        }
        EXPECT_LE(worst, p.bound);
        std::cout << name << (float32 ? " FLOAT" : " DOUBLE") << ": largest deviation from ONNX Runtime " << worst
                  << "\n";
    }
}

std::vector<fs::path> Models() {
    std::vector<fs::path> models;
    for (const auto& entry : fs::directory_iterator(kOnnxDir / "models")) {
        if (entry.path().extension() == ".onnx") models.push_back(entry.path());
    }
    std::sort(models.begin(), models.end());
    return models;
}

class OnnxRuntimePeer : public ::testing::TestWithParam<fs::path> {};

TEST_P(OnnxRuntimePeer, RunsWhatTheWriterWritesToTheSameOutputs) {
    if (const std::string missing = OrtMissing(); !missing.empty()) GTEST_SKIP() << missing;
    const ReadResult read = ReadNetworkFile(GetParam());
    ASSERT_TRUE(read.Ok()) << read.Error().message;
    ExpectOrtAgrees(read.Value(), GetParam().stem().string());
}

INSTANTIATE_TEST_SUITE_P(Models, OnnxRuntimePeer, ::testing::ValuesIn(Models()),
                         [](const auto& info) { return info.param.stem().string(); });

}  // namespace
}  // namespace korvid2
