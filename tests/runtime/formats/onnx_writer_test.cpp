// SPDX-License-Identifier: MIT
// Writing networks as ONNX: what the reader reads back fires bit for bit
// alike in DOUBLE and closely in FLOAT, onnx.checker (python3-onnx) accepts
// every file with its full check, and what ONNX cannot hold is refused.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "korvid2.h"
#include "korvid2/def_writer.h"
#include "korvid2/fire.h"
#include "korvid2/onnx_writer.h"
#include "korvid2/reader.h"
#include "support/test_support.h"

namespace korvid2 {
namespace {
namespace fs = std::filesystem;

// Networks with seeded random weights are built in memory, written with WriteOnnx and read back,
// and the copy is compared with the original. WriteCases feeds the parameterized tests, which go
// through WriteAndRead for the round trip and through Samples and Outputs for the comparison by
// firing; CheckerVerdict hands the written files to Python instead. A separate test builds
// networks that the writer must refuse. The last two tests start from files on disk and pass them
// through both formats, comparing the .def text or the outputs. Fixed seeds make every run use the
// same numbers.
struct LayerShape {
    std::size_t size;
    Activation activation;
    // The default lets a shape leave its parameters out, as {2, Activation::Linear} does.
    ActivationParameters parameters{};
};

// Chains the layers: each takes the size of the one before as its input count, the first the
// network's. With 4 inputs and sizes 6 and 3, the layers get 24 weights and 6 biases, then 18
// weights and 3 biases. Weights are drawn before biases from one generator, so changing a shape
// changes all numbers after it.
Network MakeNetwork(std::size_t inputs, std::vector<LayerShape> shapes, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Network net;
    net.inputs = inputs;
    std::size_t previous = inputs;
    for (const LayerShape& shape : shapes) {
        Layer layer;
        layer.size = shape.size;
        layer.inputs = previous;
        layer.activation = shape.activation;
        layer.parameters = shape.parameters;
        layer.weights.resize(shape.size * previous);
        for (double& w : layer.weights) w = u(rng);  // full doubles, which no float holds
        layer.biases.resize(shape.size);
        for (double& b : layer.biases) b = u(rng);
        net.layers.push_back(std::move(layer));
        previous = shape.size;
    }
    return net;
}

struct WriteCase {
    std::string name;
    Network network;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

// The names serve as test names and as file names in the checker test, so they must be unique and
// hold only letters, digits and underscores.
std::vector<WriteCase> WriteCases() {
    std::vector<WriteCase> cases;
    cases.push_back({"one_linear_layer", MakeNetwork(3, {{2, Activation::Linear}}, 1)});
    cases.push_back({"relu_then_linear", MakeNetwork(4, {{6, Activation::Relu}, {3, Activation::Linear}}, 2)});
    cases.push_back({"smooth", MakeNetwork(3, {{5, Activation::Logistic}, {5, Activation::Tanh},
                                                {4, Activation::Softplus}, {3, Activation::Softmax}}, 3)});
    cases.push_back({"gelu_log_softmax", MakeNetwork(2, {{4, Activation::Gelu}, {3, Activation::LogSoftmax}}, 4)});
    // The slopes 0.125, 0.75, 1.5 and 1.25 are exact in float, which the DOUBLE test needs: a
    // slope like 0.1 is refused there. Clip's limits -0.3 and 0.7 are not exact in float and must
    // still come back unchanged.
    cases.push_back({"with_parameters",
                     MakeNetwork(3, {{4, Activation::LeakyRelu, {0.125, 0.0}}, {4, Activation::Elu, {0.75, 0.0}},
                                     {4, Activation::Selu, {1.5, 1.25}}, {2, Activation::Clip, {-0.3, 0.7}}},
                                 5)});
    // Scaling and names need one entry per input or output, here three and two. The next case
    // swaps the two kinds of scaling, so each kind is tried on both sides.
    Network scaled = MakeNetwork(3, {{4, Activation::Tanh}, {2, Activation::Linear}}, 6);
    scaled.input_scaling = StandardScaling{{0.1, -2.3, 7.7}, {1.3, 0.2, 9.1}};
    scaled.output_scaling = MinMaxScaling{-1.0, 1.0, {0.3, -5.0}, {2.9, 11.0}};
    scaled.input_names = {"age", "mass index", "blood pressure"};
    scaled.output_names = {"risk", "progression"};
    cases.push_back({"standard_in_minmax_out_names", scaled});
    Network other = MakeNetwork(2, {{3, Activation::Relu}, {1, Activation::Logistic}}, 7);
    other.input_scaling = MinMaxScaling{0.1, 0.9, {-3.0, 10.0}, {3.5, 20.0}};
    other.output_scaling = StandardScaling{{4.2}, {0.7}};
    cases.push_back({"minmax_in_standard_out", other});
    return cases;
}

// The generator is seeded anew on each call, so the same input count gives the same eight rows.
// Values reach from -3 to 3, wider than the weights' range.
std::vector<std::vector<double>> Samples(std::size_t inputs) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    std::vector<std::vector<double>> samples(8, std::vector<double>(inputs));
    for (auto& sample : samples) {
        for (double& x : sample) x = u(rng);
    }
    return samples;
}

// The output vector must have its full size before Fire is called. The check is an EXPECT because
// GoogleTest's ASSERT macros return without a value and so need a void function.
std::vector<double> Outputs(const Network& net, const std::vector<double>& x) {
    std::vector<double> y(net.Outputs());
    EXPECT_TRUE(Fire(net, x, y));
    return y;
}

// Failures are recorded without ending the caller. A failed read returns a network without layers,
// which the layer count check in the OnnxWriting tests then stops on.
Network WriteAndRead(const Network& net, OnnxPrecision precision) {
    std::string bytes;
    const std::optional<WriteError> error = WriteOnnx(net, precision, bytes);
    EXPECT_FALSE(error) << error->message;
    const ReadResult read = ReadNetwork(bytes);
    EXPECT_TRUE(read.Ok()) << (read.Ok() ? "" : read.Error().message);
    return read.Ok() ? read.Value() : Network{};
}

class OnnxWriting : public ::testing::TestWithParam<WriteCase> {};

TEST_P(OnnxWriting, DoubleReadsBackBitForBit) {
    const Network& net = GetParam().network;
    const Network back = WriteAndRead(net, OnnxPrecision::Double);
    // Fatal, since the loop below indexes the layers of both networks with the same counter.
    ASSERT_EQ(back.layers.size(), net.layers.size());
    for (std::size_t l = 0; l < net.layers.size(); ++l) {
        EXPECT_EQ(back.layers[l].weights, net.layers[l].weights) << "layer " << l;
        EXPECT_EQ(back.layers[l].biases, net.layers[l].biases) << "layer " << l;
        EXPECT_EQ(back.layers[l].activation, net.layers[l].activation) << "layer " << l;
        EXPECT_EQ(back.layers[l].parameters.a, net.layers[l].parameters.a) << "layer " << l;
        EXPECT_EQ(back.layers[l].parameters.b, net.layers[l].parameters.b) << "layer " << l;
    }
    EXPECT_EQ(back.input_names, net.input_names);
    EXPECT_EQ(back.output_names, net.output_names);
    // index() compares only which kind of scaling is held. Its numbers are covered by firing both
    // networks, where a changed one would show in the outputs.
    EXPECT_EQ(back.input_scaling.index(), net.input_scaling.index());
    EXPECT_EQ(back.output_scaling.index(), net.output_scaling.index());
    for (const std::vector<double>& x : Samples(net.inputs)) EXPECT_EQ(Outputs(back, x), Outputs(net, x));
}

TEST_P(OnnxWriting, FloatReadsBackClose) {
    const Network& net = GetParam().network;
    const Network back = WriteAndRead(net, OnnxPrecision::Float);
    ASSERT_EQ(back.layers.size(), net.layers.size());
    // The outputs are compared with those of the network before rounding, hence a tolerance here
    // where the DOUBLE test asks for equality.
    for (const std::vector<double>& x : Samples(net.inputs)) {
        const std::vector<double> ours = Outputs(net, x);
        const std::vector<double> theirs = Outputs(back, x);
        for (std::size_t i = 0; i < ours.size(); ++i) {
            // Weights rounded to float (2^-24 relative) over a few layers.
            EXPECT_NEAR(theirs[i], ours[i], 1e-5 * std::max(1.0, std::fabs(ours[i])));
        }
    }
}

// python3-onnx's checker, full check (shape inference included).
std::string CheckerVerdict(const fs::path& file) {
    // The single quotes keep a path with spaces one argument. 2>&1 joins the error stream to the
    // output, so a traceback lands in the verdict, and a mere warning also makes it differ from
    // "ok\n".
    const std::string command = std::string(KORVID2_TEST_PYTHON) +
                                " -c \"import onnx,sys; onnx.checker.check_model(onnx.load(sys.argv[1]), "
                                "full_check=True); print('ok')\" '" + file.string() + "' 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = ::pclose(pipe);
    // A failed check puts its status before the text, so the verdict cannot equal "ok\n" and the
    // test's message shows what Python printed.
    return status == 0 ? output : "exit status " + std::to_string(status) + ": " + output;
}

TEST_P(OnnxWriting, TheOnnxCheckerAcceptsBothPrecisions) {
    test::TempDir dir;
    for (const OnnxPrecision precision : {OnnxPrecision::Double, OnnxPrecision::Float}) {
        std::string bytes;
        ASSERT_FALSE(WriteOnnx(GetParam().network, precision, bytes));
        const fs::path file = dir.Write(GetParam().name + ".onnx", bytes);
        // Each file is checked before the loop writes the next precision under the same name.
        EXPECT_EQ(CheckerVerdict(file), "ok\n") << GetParam().name;
    }
}

INSTANTIATE_TEST_SUITE_P(Networks, OnnxWriting, ::testing::ValuesIn(WriteCases()),
                         [](const auto& info) { return info.param.name; });

TEST(OnnxWriting, RefusesWhatOnnxCannotHoldAsTheReaderReadsIt) {
    struct Refusal {
        const char* what;
        Network network;
        OnnxPrecision precision;
        bool written_in_double = false;  // the same network written as DOUBLE
    };
    std::vector<Refusal> refusals;
    // 0.1 has no exact float, and the nearest one is about 0.1000000015. A DOUBLE file would
    // therefore give back another slope than the one written, so the writer must refuse.
    refusals.push_back({"slope not a float", MakeNetwork(2, {{2, Activation::LeakyRelu, {0.1, 0.0}}}, 9),
                        OnnxPrecision::Double});
    // In FLOAT, a finite number beyond float's range would be read back as
    // an infinity (which the reader refuses, or computes differently).
    Network big_weight = MakeNetwork(2, {{3, Activation::Tanh, {}}, {1, Activation::Linear, {}}}, 10);
    // The second layer has one neuron with three inputs, so index 2 is its last weight. The one
    // bad number sits at the end of the last layer, where a check that stops early would miss it.
    big_weight.layers[1].weights[2] = 1e300;
    refusals.push_back({"weight beyond float", big_weight, OnnxPrecision::Float, true});
    Network big_bias = MakeNetwork(2, {{3, Activation::Tanh, {}}}, 11);
    // Float ends near 3.4e38, so this lies just beyond it. The minus sign makes the check depend
    // on the size and not only on an upper limit.
    big_bias.layers[0].biases[0] = -3.5e38;
    refusals.push_back({"bias beyond float", big_bias, OnnxPrecision::Float, true});
    // written_in_double stays false here: the slope does not fit a float in a DOUBLE file either,
    // so both precisions refuse it.
    refusals.push_back({"slope beyond float", MakeNetwork(2, {{2, Activation::LeakyRelu, {1e39, 0.0}}}, 12),
                        OnnxPrecision::Float});
    Network big_scaling = MakeNetwork(2, {{1, Activation::Linear, {}}}, 13);
    big_scaling.input_scaling = StandardScaling{{0.0, 1e300}, {1.0, 1.0}};
    refusals.push_back({"scaling beyond float", big_scaling, OnnxPrecision::Float, true});
    for (const Refusal& refusal : refusals) {
        // Consistency is checked first, so that a refusal comes from what ONNX can hold and not
        // from a badly built network.
        ASSERT_TRUE(IsConsistent(refusal.network)) << refusal.what;
        std::string bytes;
        const std::optional<WriteError> error = WriteOnnx(refusal.network, refusal.precision, bytes);
        ASSERT_TRUE(error) << refusal.what;
        EXPECT_EQ(error->code, KORVID2_E_ONNX_INEXPRESSIBLE) << refusal.what;
        // A refused write must leave no partial file behind in the buffer.
        EXPECT_TRUE(bytes.empty()) << refusal.what;
        if (refusal.precision == OnnxPrecision::Float) {
            EXPECT_NE(error->message.find("beyond float's range"), std::string::npos) << error->message;
            // WriteOnnx returns an error or nothing, so the negation is true when the file was
            // written. A weight of 1e300 gives true, the slope of 1e39 false.
            EXPECT_EQ(!WriteOnnx(refusal.network, OnnxPrecision::Double, bytes), refusal.written_in_double)
                << refusal.what;
        }
    }
    // In FLOAT the slope is rounded like every weight, so it is written.
    std::string bytes;
    // Index 0 is the slope of 0.1 pushed first above; that entry must stay first in the list.
    EXPECT_FALSE(WriteOnnx(refusals[0].network, OnnxPrecision::Float, bytes));
}


// ---- round trips between the formats ------------------------------------------------------------

std::vector<fs::path> FilesIn(const fs::path& directory, const std::string& extension) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().extension() == extension) files.push_back(entry.path());
    }
    // directory_iterator gives entries in no fixed order; sorting keeps the order of the files,
    // and so of any failures, the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// .def -> .onnx -> network: the same .def text, so the same weights,
// activations, scaling and names, bit for bit.
TEST(OnnxRoundTrip, EverySampleDefThroughOnnxGivesTheSameText) {
    std::vector<fs::path> files = FilesIn(fs::path(KORVID2_TEST_DRIVE_C) / "temp" / "tvantor", ".def");
    const std::vector<fs::path> app = FilesIn(fs::path(KORVID2_TEST_SOURCE_DIR) / "app" / "networks", ".def");
    files.insert(files.end(), app.begin(), app.end());
    // Guards against a loop over too few files, which would pass while testing next to nothing.
    ASSERT_GE(files.size(), 8u);
    for (const fs::path& file : files) {
        // All files share one test, so the trace adds the file's name to each failure inside the
        // loop.
        SCOPED_TRACE(file.filename().string());
        const ReadResult read = ReadNetworkFile(file);
        ASSERT_TRUE(read.Ok()) << read.Error().message;
        const Network back = WriteAndRead(read.Value(), OnnxPrecision::Double);
        EXPECT_EQ(DefText(back), DefText(read.Value()));
    }
}

// .onnx -> .def -> network fires as the ONNX file read does, bit for bit;
// and writing it as ONNX again gives the same network once more.
TEST(OnnxRoundTrip, EveryTorchModelThroughDefAndBackFiresAlike) {
    const std::vector<fs::path> models = FilesIn(fs::path(KORVID2_TEST_ONNX_DIR) / "models", ".onnx");
    ASSERT_FALSE(models.empty());
    for (const fs::path& file : models) {
        SCOPED_TRACE(file.filename().string());
        const ReadResult onnx = ReadNetworkFile(file);
        ASSERT_TRUE(onnx.Ok()) << onnx.Error().message;
        const std::string text = DefText(onnx.Value());
        // An empty text is caught here, before the reader is given it and reports something less
        // clear.
        ASSERT_FALSE(text.empty());
        const ReadResult def = ReadNetwork(text);
        ASSERT_TRUE(def.Ok()) << def.Error().message;
        for (const std::vector<double>& x : Samples(onnx.Value().inputs)) {
            EXPECT_EQ(Outputs(def.Value(), x), Outputs(onnx.Value(), x));
        }
        // The ONNX file is written from the network read out of the .def text, not from the first
        // one, so the whole circle .onnx, .def, .onnx is closed and must end in the same text.
        EXPECT_EQ(DefText(WriteAndRead(def.Value(), OnnxPrecision::Double)), text);
    }
}

}  // namespace
}  // namespace korvid2
