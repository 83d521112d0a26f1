// SPDX-License-Identifier: MIT
// Reading ONNX models: outputs against those PyTorch computed for the same
// models (onnx/outputs.txt, written by onnx/make_fixtures.py), every
// malformed file of onnx/bad/ with its code, and recognition by bytes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "korvid2.h"
#include "korvid2/fire.h"
#include "korvid2/reader.h"
#include "support/test_support.h"
#include "support/torch_outputs.h"

namespace korvid2 {
namespace {
namespace fs = std::filesystem;

// Three groups of tests share this fixture directory. The agreement tests take their models from
// outputs.txt, read each file, fire it on the recorded inputs and hold the largest deviation
// against two bounds. The malformed files come from bad/expected.txt: reading each must fail with
// the listed code and text, and a byte offset in the message must point at a node. The recognition
// tests patch or rename one good model to show that its bytes decide the format, the last of them
// through OPENNET, FIRENET and CLOSENET in that order.
const fs::path kOnnxDir = KORVID2_TEST_ONNX_DIR;

using test::Deviation;
using test::TorchCase;
using test::TorchModel;

class TorchAgreement : public ::testing::TestWithParam<TorchModel> {};

TEST_P(TorchAgreement, OutputsMatchPyTorch) {
    const TorchModel& model = GetParam();
    // Without recorded cases the loop below would run zero times and the test would pass having
    // compared nothing.
    ASSERT_FALSE(model.cases.empty());
    const ReadResult read = ReadNetworkFile(kOnnxDir / "models" / model.file);
    ASSERT_TRUE(read.Ok()) << read.Error().message;
    const Network& network = read.Value();
    double worst_float = 0.0, worst_double = 0.0;
    for (const TorchCase& c : model.cases) {
        // Both sizes are checked before firing, so a model read with the wrong shape stops here
        // and is not compared value by value.
        ASSERT_EQ(c.inputs.size(), network.inputs);
        ASSERT_EQ(c.float_outputs.size(), network.Outputs());
        std::vector<double> outputs(network.Outputs());
        ASSERT_TRUE(Fire(network, c.inputs, outputs));
        // The same outputs are held against two references, and each keeps its largest deviation
        // over all cases, since each has its own bound in the model's entry.
        worst_float = std::max(worst_float, Deviation(outputs, c.float_outputs));
        worst_double = std::max(worst_double, Deviation(outputs, c.double_outputs));
    }
    EXPECT_LE(worst_float, model.float_bound);
    EXPECT_LE(worst_double, model.double_bound);
    RecordProperty("deviation_from_torch", std::to_string(worst_float));
    RecordProperty("deviation_from_torch_in_double", std::to_string(worst_double));
    std::cout << model.file << ": largest deviation " << worst_float << " from torch, " << worst_double
              << " from torch in double\n";
}

// The file's stem becomes the test's name, so stems must be unique and hold only letters, digits
// and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Models, TorchAgreement, ::testing::ValuesIn(test::LoadTorchModels(kOnnxDir / "outputs.txt")),
                         [](const auto& info) { return fs::path(info.param.file).stem().string(); });

// ---- malformed files ----------------------------------------------------------------------------

const std::map<std::string, std::int16_t> kCodes = {
    {"KORVID2_E_BAD_VERSION", KORVID2_E_BAD_VERSION},
    {"KORVID2_E_NOT_FINITE", KORVID2_E_NOT_FINITE},
    {"KORVID2_E_TOO_BIG", KORVID2_E_TOO_BIG},
    {"KORVID2_E_ONNX_MALFORMED", KORVID2_E_ONNX_MALFORMED},
    {"KORVID2_E_ONNX_OPERATOR", KORVID2_E_ONNX_OPERATOR},
    {"KORVID2_E_ONNX_DOMAIN", KORVID2_E_ONNX_DOMAIN},
    {"KORVID2_E_ONNX_ATTRIBUTE", KORVID2_E_ONNX_ATTRIBUTE},
    {"KORVID2_E_ONNX_EXTERNAL_DATA", KORVID2_E_ONNX_EXTERNAL_DATA},
    {"KORVID2_E_ONNX_SPARSE", KORVID2_E_ONNX_SPARSE},
    {"KORVID2_E_ONNX_ELEMENT_TYPE", KORVID2_E_ONNX_ELEMENT_TYPE},
    {"KORVID2_E_ONNX_WEIGHTS_AS_INPUTS", KORVID2_E_ONNX_WEIGHTS_AS_INPUTS},
    {"KORVID2_E_ONNX_NOT_A_CHAIN", KORVID2_E_ONNX_NOT_A_CHAIN},
    {"KORVID2_E_ONNX_BATCH", KORVID2_E_ONNX_BATCH},
    {"KORVID2_E_ONNX_SHAPE", KORVID2_E_ONNX_SHAPE},
    {"KORVID2_E_ONNX_OPSET", KORVID2_E_ONNX_OPSET},
    {"KORVID2_E_ONNX_UNDEFINED", KORVID2_E_ONNX_UNDEFINED},
    {"KORVID2_E_ONNX_TENSOR_DATA", KORVID2_E_ONNX_TENSOR_DATA},
};

struct BadOnnx {
    std::string file;
    std::string code_name;
    std::string text;  // what the message must hold
};

// GoogleTest finds this overload by the argument's type and prints the file name where it would
// otherwise dump the struct's bytes.
void PrintTo(const BadOnnx& entry, std::ostream* os) { *os << entry.file; }

// Reads one entry per row: file, code name, then the rest of the row as text. Blank rows and rows
// starting with '#' are skipped.
std::vector<BadOnnx> LoadBadOnnx() {
    std::vector<BadOnnx> cases;
    std::ifstream table(kOnnxDir / "bad" / "expected.txt");
    std::string row;
    while (std::getline(table, row)) {
        if (row.empty() || row[0] == '#') continue;
        std::istringstream fields(row);
        BadOnnx entry;
        // std::ws eats the spaces after the code, so the getline below takes the remainder with
        // its inner spaces. A row "x.onnx KORVID2_E_ONNX_SHAPE node two" gives the text "node
        // two".
        fields >> entry.file >> entry.code_name >> std::ws;
        std::getline(fields, entry.text);
        cases.push_back(entry);
    }
    return cases;
}

class BadOnnxFile : public ::testing::TestWithParam<BadOnnx> {};

TEST_P(BadOnnxFile, GivesItsCodeAndSaysWhere) {
    const BadOnnx& expected = GetParam();
    // A code name that kCodes does not list stops the test here with that name; the at() below
    // would throw instead.
    ASSERT_TRUE(kCodes.count(expected.code_name)) << expected.code_name;
    const fs::path path = kOnnxDir / "bad" / expected.file;
    const ReadResult read = ReadNetworkFile(path);
    ASSERT_FALSE(read.Ok());
    const ReadError& error = read.Error();
    EXPECT_EQ(error.code, kCodes.at(expected.code_name)) << error.message;
    // The text may stand anywhere in the message. A row without text leaves it empty, and an empty
    // string is found in every message, so only the code is then checked.
    EXPECT_NE(error.message.find(expected.text), std::string::npos) << error.message;
    EXPECT_EQ(error.line, 0u);
    // A node named by its offset begins there: the tag of a graph's node.
    const std::string marker = ") at byte ";
    const std::size_t at = error.message.find(marker);
    if (at != std::string::npos) {
        // stoul reads the digits after the marker and stops at the first other character, so words
        // may follow the number.
        const std::size_t offset = std::stoul(error.message.substr(at + marker.size()));
        const std::string bytes = test::ReadWholeFile(path);
        ASSERT_LT(offset, bytes.size());
        // A protobuf tag is the field number times 8 plus the wire type: nodes are field 1 and
        // length-delimited (2), so 1 * 8 + 2 = 10, or 0x0a.
        EXPECT_EQ(bytes[offset], '\x0a') << error.message;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BadOnnxFile, ::testing::ValuesIn(LoadBadOnnx()),
                         [](const auto& info) { return fs::path(info.param.file).stem().string(); });

// ---- recognition by the first bytes ----------------------------------------------------------

TEST(OnnxRecognition, SecondByteIsTheIrVersionNotAWordBreak) {
    std::string bytes = test::ReadWholeFile(kOnnxDir / "models" / "gemm_relu.onnx");
    ASSERT_GE(bytes.size(), 3u);
    // The patches below hit the version only if the file starts with its tag: field 1 as a varint
    // is 1 * 8 + 0 = 8, and the value follows in byte 1.
    ASSERT_EQ(bytes[0], '\x08');
    // IR version 10 is byte 0x0A, a line feed to a text reader.
    bytes[1] = '\x0a';
    const ReadResult ten = ReadNetwork(bytes);
    EXPECT_TRUE(ten.Ok()) << (ten.Ok() ? "" : ten.Error().message);
    bytes[1] = '\x0d';  // 13, a carriage return, is beyond what the reader knows
    const ReadResult thirteen = ReadNetwork(bytes);
    ASSERT_FALSE(thirteen.Ok());
    EXPECT_EQ(thirteen.Error().code, KORVID2_E_BAD_VERSION) << thirteen.Error().message;
    // One byte short of a tag after the version: not taken for ONNX.
    EXPECT_EQ(ReadNetwork(std::string("\x08\x07\x01", 3)).Error().code, KORVID2_E_BAD_MAGIC);
}

TEST(OnnxRecognition, OpensThroughTheCInterfaceByItsBytesNotItsName) {
    test::TempDir dir;
    // The ONNX bytes are stored under a .def name, so a choice made by extension would pick the
    // wrong reader.
    const fs::path copy = dir.Write("model.def", test::ReadWholeFile(kOnnxDir / "models" / "gemm_relu.onnx"));
    std::int16_t number = KORVID2_NET_NOT_OPEN, inputs = 0, outputs = 0;
    ASSERT_EQ(OPENNET(copy.c_str(), &number, &inputs, &outputs), KORVID2_OK);
    EXPECT_EQ(inputs, 4);
    EXPECT_EQ(outputs, 3);
    // Only the first four slots carry inputs, as the model takes four; the initializer sets the
    // others to 0.
    double in[KORVID2_SLOTS] = {0.5, -1.0, 0.25, 2.0};
    double out[KORVID2_SLOTS] = {};
    EXPECT_EQ(FIRENET(&number, in, out), KORVID2_OK);
    const ReadResult read = ReadNetworkFile(copy);
    ASSERT_TRUE(read.Ok());
    std::vector<double> expected(3);
    ASSERT_TRUE(Fire(read.Value(), std::vector<double>(in, in + 4), expected));
    // Exact equality, because both sides fire the same copy in double and the interface must add
    // no rounding of its own.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(out[i], expected[i]);
    EXPECT_EQ(CLOSENET(&number), KORVID2_OK);
}

}  // namespace
}  // namespace korvid2
