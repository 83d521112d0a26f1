// SPDX-License-Identifier: MIT
// The one writer of definition texts: what it writes reads back as the
// same network, firing bit for bit the same, and it picks the lowest
// version that holds the network.
#include <bit>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "korvid2/def_writer.h"
#include "korvid2/fire.h"
#include "korvid2/reader.h"
#include "support/random_network.h"
#include "support/test_support.h"

namespace korvid2 {
namespace {

// Checks definition texts in both directions: random networks go from memory to text and back,
// while a small fixed network pins the exact layout, the choice of version and the refusals.
// DefText returns the text, or an empty string with the reason in `problem`; WriteDefFile does the
// same job to a path and returns a bool. Outputs are compared through their bit patterns, because
// == on doubles would take 0.0 and -0.0 for equal and a NaN for different from itself.
std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
    std::vector<std::uint64_t> bits;
    for (const double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
    return bits;
}

TEST(DefWriter, EveryPartOfTheModelReadsBackBitForBit) {
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> raw(-3.0, 3.0);
    for (int round = 0; round < 120; ++round) {
        // Each half of the 120 rounds runs the second argument through 1 to 5 twelve times: round
        // 59 passes 5 without graph, round 60 passes 1 with it.
        const bool graph = round >= 60;  // sources listed, values added, outputs chosen
        const Network net = test::RandomNetwork(rng, 1 + round % 5, graph);
        std::string problem;
        ASSERT_TRUE(IsConsistent(net, &problem)) << problem;
        const std::string text = DefText(net, {}, &problem);
        ASSERT_FALSE(text.empty()) << problem;
        const ReadResult read = ReadNetwork(text);
        ASSERT_TRUE(read.Ok()) << read.Error().line << ":" << read.Error().column << ": " << read.Error().message
                               << "\n"
                               << text;
        ASSERT_TRUE(test::SameNetwork(net, read.Value(), &problem)) << problem << "\n" << text;
        // Comparing the texts as well catches a writer whose output depends on something
        // SameNetwork does not look at.
        EXPECT_EQ(DefText(read.Value()), text) << "writing what was read gives the same text";
        for (int sample = 0; sample < 3; ++sample) {
            std::vector<double> x(net.inputs);
            for (double& v : x) v = raw(rng);
            std::vector<double> written(net.Outputs()), reread(net.Outputs());
            ASSERT_TRUE(Fire(net, x, written));
            ASSERT_TRUE(Fire(read.Value(), x, reread));
            EXPECT_EQ(Bits(written), Bits(reread));
        }
    }
}

TEST(DefWriter, WritesVersionOneWhenTheNetworkFitsIt) {
    const ReadResult toy = ReadNetwork(test::kToyNetwork);
    ASSERT_TRUE(toy.Ok());
    EXPECT_TRUE(FitsDefVersion1(toy.Value()));
    // Version 0 in the options leaves the choice to the writer, which takes 1 here.
    const std::string text = DefText(toy.Value(), {{"xor-ish toy"}, 0});
    EXPECT_EQ(text,
              "KORVID2-DEF 1\n# xor-ish toy\ninputs 2\ninput_names a b\n"
              "layer 2 tanh\n  weights\n    1 1\n    1 -1\n  biases\n    0 0.5\n"
              "layer 1 linear\n  weights\n    0.5 -0.25\n  biases\n    0.1\n"
              "output_names y\nend\n");
    // A version asked for by number is kept even where a lower one would do.
    EXPECT_TRUE(DefText(toy.Value(), {{}, 2}).starts_with("KORVID2-DEF 2\n"));
}

TEST(DefWriter, RefusesWhatItCannotWrite) {
    const ReadResult toy = ReadNetwork(test::kToyNetwork);
    ASSERT_TRUE(toy.Ok());
    // Each network below is a copy of the toy with one aspect changed, so a refusal can be traced
    // to that aspect. The toy's first layer has two neurons, hence two values per list.
    Network steep = toy.Value();
    steep.layers[0].steepness = {0.5, 0.5};
    ASSERT_FALSE(FitsDefVersion1(steep));
    Network broken = toy.Value();
    broken.layers[1].biases.clear();
    Network gelu = toy.Value();
    gelu.layers[1].activation = Activation::Gelu;
    Network mish = toy.Value();
    mish.layers[1].activation = Activation::Mish;
    Network scaled = toy.Value();
    scaled.layers[0].scale = {2.0, 0.5};
    scaled.layers[0].shift = {0.0, 1.0};
    struct Refusal {
        const char* what;
        const Network* network;
        DefOptions options;
    };
    // The cases with the two-line comment and version 5 use `steep`, which is written without
    // trouble under default options further down, so only the options can cause those refusals.
    const Refusal cases[] = {
        {"steepness in version 1", &steep, {{}, 1}},
        {"gelu in version 1", &gelu, {{}, 1}},
        {"an inconsistent network", &broken, {}},
        {"a comment of two lines", &steep, {{"one\ntwo"}, 0}},
        {"version 5", &steep, {{}, 5}},
        {"mish in version 2", &mish, {{}, 2}},
        {"a scale in version 2", &scaled, {{}, 2}},
    };
    for (const Refusal& c : cases) {
        // Declared inside the loop so that a reason left by an earlier case cannot satisfy the
        // check for this one.
        std::string problem;
        EXPECT_EQ(DefText(*c.network, c.options, &problem), "") << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
    // The networks refused above for too low a version are written once the writer may choose,
    // which shows that the version was the obstacle.
    EXPECT_TRUE(DefText(steep).starts_with("KORVID2-DEF 2\n"));
    EXPECT_TRUE(DefText(gelu).starts_with("KORVID2-DEF 2\n"));
    EXPECT_TRUE(DefText(mish).starts_with("KORVID2-DEF 3\n"));
    EXPECT_TRUE(DefText(scaled).starts_with("KORVID2-DEF 3\n"));
}

TEST(DefWriter, WritesFilesAndSaysWhenItCannot) {
    const test::TempDir dir;
    const ReadResult toy = ReadNetwork(test::kToyNetwork);
    ASSERT_TRUE(toy.Ok());
    const auto path = dir.Path() / "toy.def";
    std::string problem;
    ASSERT_TRUE(WriteDefFile(toy.Value(), path, {}, &problem)) << problem;
    const ReadResult back = ReadNetworkFile(path);
    ASSERT_TRUE(back.Ok());
    EXPECT_TRUE(test::SameNetwork(toy.Value(), back.Value()));
    // The parent directory does not exist, and the writer is expected to fail instead of creating
    // it.
    EXPECT_FALSE(WriteDefFile(toy.Value(), dir.Path() / "missing" / "toy.def", {}, &problem));
    EXPECT_NE(problem.find("cannot write"), std::string::npos) << problem;
}

}  // namespace
}  // namespace korvid2
