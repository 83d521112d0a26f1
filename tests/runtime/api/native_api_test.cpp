// SPDX-License-Identifier: MIT
// The native calls as programs use them: any size, many rows per call,
// strides, what a failure leaves in `out`, the full text of every failure,
// what an open network is, several threads on one handle.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2.h"
#include "korvid2/def_writer.h"
#include "korvid2/fire.h"
#include "korvid2/messages.h"
#include "korvid2/quote.h"
#include "korvid2/reader.h"
#include "support/random_network.h"
#include "support/test_support.h"

namespace korvid2 {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// Fills output buffers before a call. The networks here do not produce it in practice, so an
// element that still holds it counts as not written.
constexpr double kSentinel = -12345.0;

// A plain network of the given sizes (inputs first), random weights scaled
// so that sums stay moderate, the given function on the hidden layers.
Network PlainNetwork(std::mt19937_64& rng, const std::vector<std::size_t>& sizes, Activation hidden) {
    Network network;
    network.inputs = sizes.front();
    // Each neighbouring pair of sizes makes one layer: {4, 8, 2} gives a layer of 8 neurons on 4
    // inputs and one of 2 on 8. At least two sizes are needed for any layer to exist.
    for (std::size_t l = 1; l < sizes.size(); ++l) {
        Layer layer;
        layer.size = sizes[l];
        layer.inputs = sizes[l - 1];
        // The last layer is always linear, so the outputs are not squeezed into the range of the
        // hidden function.
        layer.activation = l + 1 == sizes.size() ? Activation::Linear : hidden;
        // A sum of n terms grows with the square root of n, so the spread shrinks by the same
        // factor: for 784 inputs it is 1/28.
        std::normal_distribution<double> weight(0.0, 1.0 / std::sqrt(static_cast<double>(layer.inputs)));
        // One flat array, neuron after neuron: the first layer.inputs values belong to neuron 0.
        // OverflowingNetwork relies on this order.
        layer.weights.resize(layer.size * layer.inputs);
        for (double& w : layer.weights) w = weight(rng);
        layer.biases.resize(layer.size);
        for (double& b : layer.biases) b = weight(rng);
        network.layers.push_back(std::move(layer));
    }
    return network;
}

// A 4-8-2 relu network whose first hidden neuron passes the first input
// on, which the output layer multiplies by 1e300 (infinite in float): an
// input of 1e300 overflows in double, one of 1e30 in both precisions.
Network OverflowingNetwork(std::mt19937_64& rng) {
    Network network = PlainNetwork(rng, {4, 8, 2}, Activation::Relu);
    // Clears the four weights of neuron 0; with a weight of 1 on input 0 and no bias it then
    // computes relu(x0).
    std::fill_n(network.layers[0].weights.begin(), 4, 0.0);
    network.layers[0].weights[0] = 1.0;
    network.layers[0].biases[0] = 0.0;
    // Output 0 receives 1e300 * relu(x0) plus moderate terms. An x0 of 3 gives 3e300, still a
    // double; 1e30 gives 1e330, which is not. A negative x0 adds nothing, so overflow needs a
    // positive one.
    network.layers[1].weights[0] = 1e300;
    return network;
}

// Rows lie one after another without gaps, so the stride to pass with them is width itself. Values
// stay between -2 and 2.
std::vector<double> RandomRows(std::mt19937_64& rng, std::size_t rows, std::size_t width) {
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    std::vector<double> values(rows * width);
    for (double& v : values) v = value(rng);
    return values;
}

// Closes the network at the end of the scope, also when an ASSERT leaves the test early. A handle
// whose open failed is still null, which korvid2_close accepts.
struct Handle {
    korvid2_net* net = nullptr;
    ~Handle() { korvid2_close(net); }
};

// Holds what the tests share: a directory for their files and a random source. Each test gets a
// new fixture, so nothing drawn or written by one reaches another.
class NativeApiTest : public ::testing::Test {
protected:
    fs::path WriteNetwork(const std::string& name, const Network& network) {
        const fs::path path = dir_.Path() / name;
        std::string problem;
        // EXPECT and not ASSERT, because ASSERT can be used only in functions that return nothing.
        // After a failed write the test goes on, and fails again where it opens the file.
        EXPECT_TRUE(WriteDefFile(network, path, {}, &problem)) << problem;
        return path;
    }

    TempDir dir_;
    // The fixed seed starts over for each test, so a test draws the same networks and rows whether
    // it runs alone or with the others.
    std::mt19937_64 rng_{20270101};
};

TEST_F(NativeApiTest, RunsTheToyNetworkWithStridesAndLeavesTheGapsAlone) {
    const fs::path toy = dir_.Write("toy.def", test::kToyNetwork);
    Handle h;
    ASSERT_EQ(korvid2_open(toy.c_str(), 0, &h.net), KORVID2_OK);
    EXPECT_EQ(korvid2_inputs(h.net), 2);
    EXPECT_EQ(korvid2_outputs(h.net), 1);
    // Three rows, inputs 3 apart, outputs 2 apart.
    const std::vector<double> in = {1, 2, 99, -1, 0.5, 99, 0, 0, 99};
    // Three rows, two apart: results belong in elements 0, 2 and 4, and the sentinels in 1, 3 and
    // 5 must survive.
    std::vector<double> out(6, kSentinel);
    ASSERT_EQ(korvid2_run(h.net, 3, in.data(), 3, out.data(), 2), KORVID2_OK);
    for (std::size_t r = 0; r < 3; ++r) {
        // Row 1 starts at element 3, so its inputs are -1 and 0.5. Reading with the wrong stride
        // would pick up one of the 99s in the gaps.
        double block_in[KORVID2_SLOTS] = {in[3 * r], in[3 * r + 1]}, block_out[KORVID2_SLOTS] = {};
        Fire(ReadNetwork(test::kToyNetwork).Value(), block_in, block_out);
        EXPECT_EQ(out[2 * r], block_out[0]) << "row " << r;
        EXPECT_EQ(out[2 * r + 1], kSentinel) << "row " << r;
    }
    // With no rows there is nothing to read or write, so null pointers and zero strides are
    // accepted.
    EXPECT_EQ(korvid2_run(h.net, 0, nullptr, 0, nullptr, 0), KORVID2_OK);
}

// The batch gives every row the bits FIRENET gives it, on one thread and
// shared among the pool (a large batch), for networks past the classic slots.
TEST_F(NativeApiTest, BatchEqualsRowByRowBitForBit) {
    struct Shape {
        const char* name;
        std::vector<std::size_t> sizes;
        std::size_t rows;
    };
    // The shapes differ in where the work lies: many rows of a tiny network, a moderate number of
    // a middling one, and few rows of a wide one.
    for (const Shape& shape : {Shape{"small", {10, 20, 1}, 10000}, Shape{"mnist", {784, 128, 10}, 300},
                               Shape{"wide", {101, 1024, 101}, 64}}) {
        SCOPED_TRACE(shape.name);
        const Network network = PlainNetwork(rng_, shape.sizes, Activation::Tanh);
        const fs::path path = WriteNetwork(std::string(shape.name) + ".def", network);
        // The reference is read back from the file the handle opens, so both start from the same
        // weights, whatever writing them as text did.
        const Network read = ReadNetworkFile(path).Value();
        Handle h;
        ASSERT_EQ(korvid2_open(path.c_str(), 0, &h.net), KORVID2_OK) << korvid2_last_error();
        const std::size_t inputs = shape.sizes.front(), outputs = shape.sizes.back();
        const std::vector<double> in = RandomRows(rng_, shape.rows, inputs);
        std::vector<double> out(shape.rows * outputs, kSentinel), one(outputs);
        ASSERT_EQ(korvid2_run(h.net, shape.rows, in.data(), inputs, out.data(), outputs), KORVID2_OK);
        for (std::size_t r = 0; r < shape.rows; ++r) {
            ASSERT_TRUE(Fire(read, std::span(in.data() + r * inputs, inputs), one));
            // No tolerance: a batch that added the terms in another order than Fire could differ
            // in the last bit and fail here.
            for (std::size_t i = 0; i < outputs; ++i) ASSERT_EQ(out[r * outputs + i], one[i]) << "row " << r;
        }
        // In float too: a batch (rows shared out) and one row at a time (a
        // large layer shared out) give the same bits.
        Handle f;
        ASSERT_EQ(korvid2_open(path.c_str(), KORVID2_FLOAT32, &f.net), KORVID2_OK);
        // Narrows the same rows to float, so that the precision of the calls matches that of the
        // network.
        const std::vector<float> in_f(in.begin(), in.end());
        std::vector<float> out_f(shape.rows * outputs), one_f(outputs);
        ASSERT_EQ(korvid2_run_float(f.net, shape.rows, in_f.data(), inputs, out_f.data(), outputs), KORVID2_OK);
        // Here the reference is the call itself with a single row, as Fire works on doubles. Every
        // seventh row is enough: 43 calls for the 300 rows of "mnist".
        for (std::size_t r = 0; r < shape.rows; r += 7) {
            ASSERT_EQ(korvid2_run_float(f.net, 1, in_f.data() + r * inputs, inputs, one_f.data(), outputs), KORVID2_OK);
            for (std::size_t i = 0; i < outputs; ++i) ASSERT_EQ(out_f[r * outputs + i], one_f[i]) << "row " << r;
        }
    }
}

// A failure at row k: rows before it written, nothing from it on, the row
// named; the same whether the batch runs on one thread or many.
TEST_F(NativeApiTest, AFailingRowStopsTheBatchThere) {
    const fs::path path = WriteNetwork("overflow.def", OverflowingNetwork(rng_));
    Handle h;
    ASSERT_EQ(korvid2_open(path.c_str(), 0, &h.net), KORVID2_OK);
    struct Case {
        const char* name;
        std::size_t rows, bad_row;
        double bad_value;
        std::size_t bad_column;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The texts are only beginnings of the expected message; for an overflow the output's number
    // is left open. The large batches put the bad row far from the start, where rows before and
    // after it may be running at the same time.
    for (const Case& c : {Case{"nan input", 10, 3, nan, 2, "korvid2_run: row 3: input 2 is NaN"},
                          Case{"infinite input", 10, 0, INFINITY, 0, "korvid2_run: row 0: input 0 is infinite"},
                          Case{"overflow", 10, 7, 1e300, 0, "korvid2_run: row 7: output "},
                          Case{"nan input, many rows", 200000, 150001, nan, 1, "korvid2_run: row 150001: input 1"},
                          Case{"overflow, many rows", 200000, 99999, 1e300, 0, "korvid2_run: row 99999: output "}}) {
        SCOPED_TRACE(c.name);
        std::vector<double> in = RandomRows(rng_, c.rows, 4);
        // Brings the first input into the range 1 to 3. Output 0 is then about 1e300 to 3e300:
        // finite, so no row fails by accident, and far from the sentinel, so a written row is
        // certain to be recognised.
        for (std::size_t r = 0; r < c.rows; ++r) in[r * 4] = std::abs(in[r * 4]) + 1.0;
        // Rows are 4 wide, so input 2 of row 3 is element 14.
        in[c.bad_row * 4 + c.bad_column] = c.bad_value;
        // A later bad row too: the first one is reported.
        in[(c.rows - 1) * 4 + 3] = nan;
        std::vector<double> out(c.rows * 2, kSentinel);
        ASSERT_EQ(korvid2_run(h.net, c.rows, in.data(), 4, out.data(), 2), KORVID2_E_NOT_FINITE);
        // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
        EXPECT_EQ(std::string(korvid2_last_error()).rfind(c.text, 0), 0u) << korvid2_last_error();
        // Row bad_row - 1 must be written and bad_row must not, even if a thread had already
        // computed rows beyond it.
        for (std::size_t r = 0; r < c.rows; ++r) {
            if (r < c.bad_row) {
                ASSERT_NE(out[2 * r], kSentinel) << "row " << r << " not written";
            } else {
                ASSERT_EQ(out[2 * r], kSentinel) << "row " << r << " written";
                ASSERT_EQ(out[2 * r + 1], kSentinel) << "row " << r << " written";
            }
        }
    }
}

// One row, the one-sample call, in either precision: a bad input or an
// overflow is row 0 of a batch, and nothing is written.
TEST_F(NativeApiTest, OneRowFailsAsRowZeroOfABatch) {
    const fs::path path = WriteNetwork("overflow.def", OverflowingNetwork(rng_));
    struct Case {
        const char* name;
        std::size_t bad_column;
        double bad_value;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The same ending must follow the name of either call. The overflow case uses 1e30 because it
    // still fits a float, whose limit is about 3.4e38; 1e300 would already be an infinite input
    // there and give another message.
    for (const Case& c : {Case{"nan input", 2, nan, "row 0: input 2 is NaN, not a finite number"},
                          Case{"infinite input", 0, -INFINITY, "row 0: input 0 is minus infinite, not a finite number"},
                          Case{"overflow", 0, 1e30, "row 0: output 0 is infinite (the computation overflowed)"}}) {
        SCOPED_TRACE(c.name);
        double in[4] = {1.0, 0.5, -0.5, 0.25};
        in[c.bad_column] = c.bad_value;
        // Two handles on one file, one for each precision, so that both calls meet the same
        // network.
        Handle h, f;
        ASSERT_EQ(korvid2_open(path.c_str(), 0, &h.net), KORVID2_OK);
        ASSERT_EQ(korvid2_open(path.c_str(), KORVID2_FLOAT32, &f.net), KORVID2_OK);
        double out[2] = {kSentinel, kSentinel};
        ASSERT_EQ(korvid2_run(h.net, 1, in, 4, out, 2), KORVID2_E_NOT_FINITE);
        EXPECT_EQ(std::string(korvid2_last_error()), std::string("korvid2_run: ") + c.text);
        EXPECT_EQ(out[0], kSentinel);
        EXPECT_EQ(out[1], kSentinel);
        float in_f[4], out_f[2] = {-7.0f, -7.0f};
        // Converts each double to float while copying; NaN and infinity stay what they are.
        std::copy_n(in, 4, in_f);
        ASSERT_EQ(korvid2_run_float(f.net, 1, in_f, 4, out_f, 2), KORVID2_E_NOT_FINITE);
        EXPECT_EQ(std::string(korvid2_last_error()), std::string("korvid2_run_float: ") + c.text);
        EXPECT_EQ(out_f[0], -7.0f);
        EXPECT_EQ(out_f[1], -7.0f);
    }
}

TEST_F(NativeApiTest, ArgumentErrorsWriteNothingAndSayWhy) {
    const fs::path toy = dir_.Write("toy.def", test::kToyNetwork);
    Handle h;
    ASSERT_EQ(korvid2_open(toy.c_str(), 0, &h.net), KORVID2_OK);
    // Room for two rows of two inputs and one output, so the calls with two rows differ from a
    // valid one only in the argument under test.
    double in[4] = {1, 2, 3, 4}, out[2] = {kSentinel, kSentinel};
    struct Case {
        const char* name;
        std::int16_t code;
        std::int16_t got;
    };
    // A quarter of the largest size. Times the 8 bytes of a double it no longer fits a size_t, so
    // an unchecked product would wrap round to a small, plausible length.
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 4;
    // The calls run while this list is built, before the first pass of the loop. The loop compares
    // the stored codes, and a stray write to out[0] would therefore show under every name, not
    // just under the guilty case.
    for (const Case& c : {
             Case{"no net", KORVID2_E_NULL_ARGUMENT, korvid2_run(nullptr, 1, in, 2, out, 1)},
             Case{"no in", KORVID2_E_NULL_ARGUMENT, korvid2_run(h.net, 1, nullptr, 2, out, 1)},
             Case{"no out", KORVID2_E_NULL_ARGUMENT, korvid2_run(h.net, 1, in, 2, nullptr, 1)},
             Case{"short in stride", KORVID2_E_BAD_STRIDE, korvid2_run(h.net, 2, in, 1, out, 1)},
             Case{"short out stride", KORVID2_E_BAD_STRIDE, korvid2_run(h.net, 2, in, 2, out, 0)},
             Case{"rows beyond memory", KORVID2_E_BAD_STRIDE, korvid2_run(h.net, huge, in, 2, out, 1)},
             Case{"strides beyond memory", KORVID2_E_BAD_STRIDE, korvid2_run(h.net, 2, in, huge, out, 1)},
         }) {
        EXPECT_EQ(c.got, c.code) << c.name;
        EXPECT_EQ(out[0], kSentinel) << c.name;
    }
    korvid2_net* unset = nullptr;
    // A flag bit with no meaning is refused, not ignored, and the handle stays null. The message
    // must name the flag that does exist.
    EXPECT_EQ(korvid2_open(toy.c_str(), 0x2, &unset), KORVID2_E_BAD_FLAGS);
    EXPECT_EQ(unset, nullptr);
    EXPECT_NE(std::string(korvid2_last_error()).find("KORVID2_FLOAT32"), std::string::npos);
    EXPECT_EQ(korvid2_open(nullptr, 0, &unset), KORVID2_E_NULL_ARGUMENT);
    EXPECT_EQ(korvid2_open(toy.c_str(), 0, nullptr), KORVID2_E_NULL_ARGUMENT);
    // The queries on a null handle answer 0, and closing one does nothing, so callers need no
    // check of their own.
    EXPECT_EQ(korvid2_inputs(nullptr), 0);
    EXPECT_EQ(korvid2_outputs(nullptr), 0);
    korvid2_close(nullptr);
}

// Past the classic slots: OPENNET refuses with the fix in its text, the
// native calls run it.
TEST_F(NativeApiTest, TheClassicCallsRefuseWhatTheirSlotsCannotHold) {
    const fs::path path = WriteNetwork("mnist.def", PlainNetwork(rng_, {784, 16, 10}, Activation::Relu));
    // Different starting values, so that a cell changed by the refused open is noticed.
    std::int16_t number = 7, inputs = 8, outputs = 9;
    ASSERT_EQ(OPENNET(path.c_str(), &number, &inputs, &outputs), KORVID2_E_TOO_MANY_IO);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(inputs, 8);
    EXPECT_EQ(outputs, 9);
    const std::string text = korvid2_last_error();
    // The message must name the file, give the count that is too large and say which call to use
    // instead.
    EXPECT_NE(text.find(path.string()), std::string::npos) << text;
    EXPECT_NE(text.find("784 inputs"), std::string::npos) << text;
    EXPECT_NE(text.find("use korvid2_open"), std::string::npos) << text;
    Handle h;
    // The same file opens through the native call, so the refusal came from the limit of the
    // classic calls, not from the file.
    ASSERT_EQ(korvid2_open(path.c_str(), 0, &h.net), KORVID2_OK);
    EXPECT_EQ(korvid2_inputs(h.net), 784);
}

// What the tool's check prints for a file is what either interface leaves
// in korvid2_last_error, for files wrong in every way.
TEST_F(NativeApiTest, EveryOpenFailureCarriesTheReadersFullText) {
    const fs::path bad_dir = KORVID2_TEST_BAD_DIR;
    // The directory itself stands in the list as a path that exists but cannot be read as a
    // network.
    std::vector<fs::path> files = {dir_.Path() / "missing.def", dir_.Path()};
    for (const char* name : {"weight_word.def", "fann_weight_nan.net", "trailing.def", "inputs_65537.def"}) {
        files.push_back(bad_dir / name);
    }
    for (const char* name : {"branch.onnx", "batch_of_no_rows.onnx"}) files.push_back(bad_dir.parent_path() / "onnx/bad" / name);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        // The reader is called directly to obtain the expected code and text, so no message is
        // repeated by hand in this test.
        const ReadResult read = ReadNetworkFile(file);
        ASSERT_FALSE(read.Ok());
        const std::string expected = DescribeReadError(Printable(file.string()), read.Error());
        std::int16_t number = 0, inputs = 0, outputs = 0;
        EXPECT_EQ(OPENNET(file.c_str(), &number, &inputs, &outputs), read.Error().code);
        // Read straight after the call it describes, since the next failing call puts its own text
        // there.
        EXPECT_EQ(korvid2_last_error(), expected);
        korvid2_net* net = nullptr;
        EXPECT_EQ(korvid2_open(file.c_str(), 0, &net), read.Error().code);
        EXPECT_EQ(korvid2_last_error(), expected);
    }
    // A fix where there is one.
    korvid2_net* net = nullptr;
    korvid2_open((bad_dir.parent_path() / "onnx/bad/batch_of_no_rows.onnx").c_str(), 0, &net);
    // For this file the message must go beyond the fault and mention the export setting to change.
    EXPECT_NE(std::string(korvid2_last_error()).find("dynamic_axes"), std::string::npos) << korvid2_last_error();
    korvid2_open("Q:\\nets\\a.def", 0, &net);
    EXPECT_NE(std::string(korvid2_last_error()).find("set KORVID2_DRIVE_Q"), std::string::npos) << korvid2_last_error();
}

TEST_F(NativeApiTest, ClassicCallsFailuresSayWhich) {
    std::int16_t number = 31000;
    double in[KORVID2_SLOTS] = {}, out[KORVID2_SLOTS] = {};
    EXPECT_EQ(FIRENET(&number, in, out), KORVID2_E_NOT_OPEN);
    // The full text is compared, so a change of wording in the library has to be made here too.
    EXPECT_EQ(std::string(korvid2_last_error()), "FIRENET: network number 31000 is not open (OPENNET gives the numbers)");
    const fs::path toy = dir_.Write("toy.def", test::kToyNetwork);
    std::int16_t inputs = 0, outputs = 0;
    ASSERT_EQ(OPENNET(toy.c_str(), &number, &inputs, &outputs), KORVID2_OK);
    // Slot 1 is the second of the toy network's two inputs; a NaN in a slot beyond them would not
    // be read.
    in[1] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(FIRENET(&number, in, out), KORVID2_E_NOT_FINITE);
    EXPECT_EQ(std::string(korvid2_last_error()),
              "FIRENET: network " + std::to_string(number) + ": input 1 is NaN, not a finite number");
    // The failed firing has not closed the network.
    EXPECT_EQ(CLOSENET(&number), KORVID2_OK);
}

TEST_F(NativeApiTest, TellsWhatTheNetworkIs) {
    // A generator of its own with a fixed seed, independent of what the fixture's generator has
    // drawn.
    std::mt19937_64 rng(7);
    Network network = test::RandomNetwork(rng, 5);
    // One name for each input, with a letter outside ASCII to show that the bytes pass through the
    // file and the interface unchanged. The output names are cleared, which is the case where the
    // name query returns null.
    network.input_names.assign(network.inputs, "");
    for (std::size_t i = 0; i < network.inputs; ++i) network.input_names[i] = "in_é_" + std::to_string(i);
    network.output_names.clear();
    DefOptions options;
    const fs::path path = dir_.Path() / "random.def";
    std::string problem;
    ASSERT_TRUE(WriteDefFile(network, path, options, &problem)) << problem;
    // The handle is compared with the network as read back from the file, because that is what the
    // interface describes.
    const Network read = ReadNetworkFile(path).Value();
    Handle h;
    ASSERT_EQ(korvid2_open(path.c_str(), KORVID2_FLOAT32, &h.net), KORVID2_OK);
    EXPECT_EQ(korvid2_flags(h.net), KORVID2_FLOAT32);
    EXPECT_STREQ(korvid2_format(h.net), "Korvid 2 definition (.def)");
    ASSERT_EQ(korvid2_layers(h.net), static_cast<std::int32_t>(read.layers.size()));
    for (std::size_t l = 0; l < read.layers.size(); ++l) {
        const Layer& layer = read.layers[l];
        korvid2_layer_info info{};
        ASSERT_EQ(korvid2_layer(h.net, static_cast<std::int32_t>(l), &info), KORVID2_OK);
        EXPECT_EQ(info.neurons, static_cast<std::int32_t>(layer.size));
        EXPECT_EQ(info.inputs, static_cast<std::int32_t>(layer.inputs));
        EXPECT_EQ(info.reads_all_earlier, layer.reads == LayerInputs::AllEarlier);
        EXPECT_EQ(info.has_steepness, !layer.steepness.empty());
        EXPECT_EQ(info.activation, ActivationName(layer.activation));
        // A parameter is reported only for a function that has one; for the others the field is 0,
        // whatever the layer stores.
        EXPECT_EQ(info.parameters[0], ParameterCountOf(layer.activation) >= 1 ? layer.parameters.a : 0.0);
    }
    korvid2_layer_info untouched{};
    untouched.neurons = -5;
    // The number of layers is one past the last valid index. Neither this nor -1 may touch the
    // structure, which keeps its -5.
    EXPECT_EQ(korvid2_layer(h.net, korvid2_layers(h.net), &untouched), KORVID2_E_BAD_INDEX);
    EXPECT_EQ(korvid2_layer(h.net, -1, &untouched), KORVID2_E_BAD_INDEX);
    EXPECT_EQ(untouched.neurons, -5);
    EXPECT_STREQ(korvid2_input_name(h.net, 1), "in_é_1");
    // Names count from 0, so the number of inputs is the first index without one; it gives null,
    // as does an output that was never named.
    EXPECT_EQ(korvid2_input_name(h.net, static_cast<std::int32_t>(read.inputs)), nullptr);
    EXPECT_EQ(korvid2_output_name(h.net, 0), nullptr);
    EXPECT_EQ(korvid2_layers(nullptr), 0);
    EXPECT_STREQ(korvid2_format(nullptr), "");
}

// korvid2_run_float on a double network: the double result of the widened
// inputs, rounded; a result beyond float's range is an overflow.
TEST_F(NativeApiTest, FloatRowsThroughADoubleNetworkAreRoundedResults) {
    Network network = PlainNetwork(rng_, {3, 5, 2}, Activation::Logistic);
    // A bias of 1e39 is no problem for a double but exceeds the largest float, about 3.4e38.
    // Output 1 thus overflows only when the result is rounded.
    network.layers[1].biases[1] = 1e39;
    const fs::path path = WriteNetwork("net.def", network);
    const Network read = ReadNetworkFile(path).Value();
    Handle h;
    ASSERT_EQ(korvid2_open(path.c_str(), 0, &h.net), KORVID2_OK);
    const std::vector<float> in = {0.5f, -1.25f, 2.0f, 1.0f, 1.0f, 1.0f};
    std::vector<float> out(4, -7.0f);
    ASSERT_EQ(korvid2_run_float(h.net, 2, in.data(), 3, out.data(), 2), KORVID2_E_NOT_FINITE);
    const std::string text = korvid2_last_error();
    EXPECT_EQ(text.rfind("korvid2_run_float: row 0: output 1 is 1", 0), 0u) << text;
    EXPECT_NE(text.find("e+39, beyond the range of float"), std::string::npos) << text;
    // Output 0 of the same row would fit a float, yet it stays unwritten: a row is delivered whole
    // or not at all.
    EXPECT_EQ(out[0], -7.0f);
}

// Many threads on one handle, in double and float (run under TSan too).
// A residual after the function, one before it, a skip by concatenation,
// a layer reading all earlier values and two outputs.
constexpr const char* kGraph =
    "KORVID2-DEF 4\ninputs 3\n"
    "layer 3 relu\n  weights 0.5 -1 0.25  1 0.5 -0.5  -0.25 0.75 1\n  biases 0 0.1 -0.1\n"
    "layer 3 linear\n  from none\n  add inputs 1\n"
    "layer 3 tanh\n  add 2\n  weights 1 0 0  0 1 0  0 0 1\n  biases 0 0 0\n"
    "layer 2 logistic\n  from inputs 3\n  weights 1 1 1 1 1 1  -1 -1 -1 -1 -1 -1\n  biases 0.5 -0.5\n"
    "layer 1 linear\n  from all\n  weights 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n  biases 0\n"
    "outputs 4 2\nend\n";

TEST_F(NativeApiTest, TellsWhereEachLayerTakesItsValuesFrom) {
    const fs::path path = dir_.Write("graph.def", kGraph);
    Handle h;
    ASSERT_EQ(korvid2_open(path.c_str(), 0, &h.net), KORVID2_OK) << korvid2_last_error();
    ASSERT_EQ(korvid2_layers(h.net), 5);
    // The outputs are layers 4 and 2 as the file counts them, with 2 and 3 neurons, hence 5
    // values.
    ASSERT_EQ(korvid2_outputs(h.net), 5);
    struct Expected {
        std::vector<std::int32_t> read, added;
    };
    // The file counts layers from 1, the interface from 0, and -1 stands for the network's inputs.
    // "add inputs 1" therefore becomes {-1, 0}, and "outputs 4 2" becomes {3, 1}; the order of the
    // file is kept.
    const Expected expected[] = {
        {{-1}, {}}, {{}, {-1, 0}}, {{1}, {1}}, {{-1, 2}, {}}, {{-1, 0, 1, 2, 3}, {}}, {{3, 1}, {}},  // the outputs
    };
    // Index 5, one past the last layer, is valid here and asks for the sources of the outputs.
    for (std::int32_t l = 0; l <= 5; ++l) {
        SCOPED_TRACE(l);
        for (const std::int32_t list : {KORVID2_SOURCES_READ, KORVID2_SOURCES_ADDED}) {
            const std::vector<std::int32_t>& want = list == KORVID2_SOURCES_READ ? expected[l].read : expected[l].added;
            // A null buffer with capacity 0 only asks for the count, which tells a caller how much
            // room to provide.
            ASSERT_EQ(korvid2_layer_sources(h.net, l, list, nullptr, 0), static_cast<std::int32_t>(want.size()));
            // One element more than the capacity passed, filled with -7, so that a write past the
            // end is seen. It is removed again before the lists are compared.
            std::vector<std::int32_t> got(want.size() + 1, -7);
            ASSERT_EQ(korvid2_layer_sources(h.net, l, list, got.data(), static_cast<std::int32_t>(want.size())),
                      static_cast<std::int32_t>(want.size()));
            EXPECT_EQ(got.back(), -7) << "wrote past the capacity";
            got.pop_back();
            EXPECT_EQ(got, want);
        }
    }
    korvid2_layer_info info{};
    ASSERT_EQ(korvid2_layer(h.net, 1, &info), KORVID2_OK);
    EXPECT_EQ(info.inputs, 0) << "a layer without weights";
    ASSERT_EQ(korvid2_layer(h.net, 4, &info), KORVID2_OK);
    EXPECT_EQ(info.reads_all_earlier, 1);
    // A short buffer takes the first sources; the count is all of them.
    std::int32_t first[2] = {-7, -7};
    // Returns 5 although only one source fits; a caller sees from a count above its capacity that
    // the list was cut.
    EXPECT_EQ(korvid2_layer_sources(h.net, 4, KORVID2_SOURCES_READ, first, 1), 5);
    EXPECT_EQ(first[0], -1);
    EXPECT_EQ(first[1], -7);
    // Errors write nothing.
    EXPECT_EQ(korvid2_layer_sources(h.net, 6, KORVID2_SOURCES_READ, first, 2), KORVID2_E_BAD_INDEX);
    EXPECT_NE(std::string(korvid2_last_error()).find("5 for the outputs"), std::string::npos) << korvid2_last_error();
    // -1 names the inputs as a source, but it is not a layer whose sources can be asked for.
    EXPECT_EQ(korvid2_layer_sources(h.net, -1, KORVID2_SOURCES_READ, first, 2), KORVID2_E_BAD_INDEX);
    EXPECT_EQ(korvid2_layer_sources(h.net, 0, 2, first, 2), KORVID2_E_BAD_INDEX);
    EXPECT_EQ(korvid2_layer_sources(h.net, 0, KORVID2_SOURCES_READ, first, -1), KORVID2_E_BAD_INDEX);
    // Null is accepted only together with capacity 0; with room for one source it is an error.
    EXPECT_EQ(korvid2_layer_sources(h.net, 0, KORVID2_SOURCES_READ, nullptr, 1), KORVID2_E_NULL_ARGUMENT);
    EXPECT_EQ(korvid2_layer_sources(nullptr, 0, KORVID2_SOURCES_READ, first, 2), KORVID2_E_NULL_ARGUMENT);
    EXPECT_EQ(first[1], -7);
}

// Rows of a graph shared among threads give each row Fire's bits; a row
// that overflows (a residual adds 1e308 to itself) is named.
TEST_F(NativeApiTest, RunsAGraphOnManyRowsAndNamesTheRowThatOverflows) {
    const fs::path path = dir_.Write("graph.def", kGraph);
    const Network read = ReadNetworkFile(path).Value();
    Handle h;
    ASSERT_EQ(korvid2_open(path.c_str(), 0, &h.net), KORVID2_OK) << korvid2_last_error();
    const std::size_t rows = 20000;
    std::vector<double> in = RandomRows(rng_, rows, 3);
    // Five outputs per row: the two logistic neurons, then the three of the residual layer.
    std::vector<double> out(rows * 5, kSentinel), one(5);
    ASSERT_EQ(korvid2_run(h.net, rows, in.data(), 3, out.data(), 5), KORVID2_OK);
    for (std::size_t r = 0; r < rows; ++r) {
        ASSERT_TRUE(Fire(read, std::span(in.data() + r * 3, 3), one));
        for (std::size_t i = 0; i < 5; ++i) ASSERT_EQ(out[r * 5 + i], one[i]) << "row " << r;
    }
    // The first relu neuron gives about 0.5 * 1.5e308 = 7.5e307, and the residual adds the input
    // to it: 2.25e308, above the largest double. Each of the two parts is finite by itself.
    in[12345 * 3] = 1.5e308;  // r = x + relu(0.5 x ...) overflows
    ASSERT_EQ(korvid2_run(h.net, rows, in.data(), 3, out.data(), 5), KORVID2_E_NOT_FINITE);
    EXPECT_EQ(std::string(korvid2_last_error()).rfind("korvid2_run: row 12345: output ", 0), 0u) << korvid2_last_error();
}

TEST_F(NativeApiTest, ManyThreadsRunOneHandle) {
    const Network network = PlainNetwork(rng_, {50, 300, 7}, Activation::Tanh);
    const fs::path path = WriteNetwork("shared.def", network);
    // Handles of either precision take rows of doubles, so the same calls serve both passes.
    for (const std::uint32_t flags : {0u, std::uint32_t{KORVID2_FLOAT32}}) {
        SCOPED_TRACE(flags);
        Handle h;
        ASSERT_EQ(korvid2_open(path.c_str(), flags, &h.net), KORVID2_OK);
        const std::size_t rows = 500;
        const std::vector<double> in = RandomRows(rng_, rows, 50);
        std::vector<double> expected(rows * 7);
        // The reference is one call for all rows, made before any thread starts. The test thus
        // asks whether cutting the rows into batches or running them side by side changes a
        // result.
        ASSERT_EQ(korvid2_run(h.net, rows, in.data(), 50, expected.data(), 7), KORVID2_OK);
        // Sized in full before the threads start, so no buffer moves while they write, and each
        // thread writes only to its own.
        std::vector<std::vector<double>> results(6, std::vector<double>(rows * 7));
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < results.size(); ++t) {
            threads.emplace_back([&, t] {
                // Each thread its own row counts, so that some batches share
                // out and others do not.
                for (std::size_t first = 0; first < rows;) {
                    // Between 1 and 90 rows, never 0, so the loop always advances; min cuts the
                    // last batch to what is left. Thread 0 takes 1, 8, 64 and 62 rows first, while
                    // thread 1 begins with 14.
                    const std::size_t count = std::min(rows - first, 1 + (first * 7 + t * 13) % 90);
                    // The code returned is not looked at: rows a failed call did not write keep
                    // their zeros and differ from the reference below.
                    korvid2_run(h.net, count, in.data() + first * 50, 50, results[t].data() + first * 7, 7);
                    first += count;
                }
            });
        }
        // The joins come before the results are read and before the handle closes at the end of
        // this pass.
        for (std::thread& thread : threads) thread.join();
        for (const std::vector<double>& result : results) EXPECT_EQ(result, expected);
    }
}

}  // namespace
}  // namespace korvid2
