// SPDX-License-Identifier: MIT
// Reading through a window, as large files are read, gives what reading
// the whole text in memory gives: the same network, or the same error at
// the same place. Windows, blocks and reads of a few bytes put a boundary
// inside every word, comment and line of the sample and malformed files.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2/reader.h"
#include "support/random_network.h"
#include "support/piece_reader.h"
#include "support/test_support.h"

namespace korvid2 {
namespace {

namespace fs = std::filesystem;

// A window, a block of a long run, and the most one read gives.
struct Way {
    std::size_t window;
    std::size_t block;
    std::size_t piece;
};

constexpr Way kWays[] = {{1, 1, 1}, {2, 3, 1}, {3, 64, 2}, {5, 7, 3}, {64, 64, 5}, {1000, 200, 64}, {1000, 1 << 20, 4096}};

std::vector<fs::path> NetworkFiles() {
    const fs::path source(KORVID2_TEST_SOURCE_DIR);
    std::vector<fs::path> files;
    for (const char* folder : {"tests/runtime/bad", "tests/runtime/onnx/models", "tests/runtime/onnx/bad",
                               "tests/runtime/onnx/graphs",
                               "tests/fuzz/corpus", "tests/fuzz/fann_corpus", "app/networks",
                               "runtime/drive_c/temp/tvantor"}) {
        for (const auto& entry : fs::directory_iterator(source / folder)) {
            const fs::path extension = entry.path().extension();
            if (extension == ".def" || extension == ".net" || extension == ".onnx") files.push_back(entry.path());
        }
    }
    return files;
}

TEST(WindowedRead, EveryFixtureReadsAsItDoesWhole) {
    const std::vector<fs::path> files = NetworkFiles();
    ASSERT_GT(files.size(), 100u);
    std::size_t networks = 0;
    for (const fs::path& file : files) {
        const std::string text = test::ReadWholeFile(file);
        const ReadResult whole = ReadNetwork(text);
        networks += whole.Ok() ? 1 : 0;
        for (const Way& way : kWays) {
            std::string difference;
            EXPECT_TRUE(test::SameRead(whole, test::ReadInPieces(text, way.window, way.block, way.piece), &difference))
                << file.filename() << " through a window of " << way.window << ", blocks of " << way.block
                << ", pieces of " << way.piece << ": " << difference;
        }
    }
    // Both kinds are among them.
    EXPECT_GT(networks, 10u);
    EXPECT_LT(networks, files.size() - 50);
}

// Every cut of a small network: each gives the same error both ways, at
// every window size, whether the cut falls in a word, a blank or a comment.
TEST(WindowedRead, EveryCutOfASmallNetworkFailsAlikeBothWays) {
    const std::string text = std::string("KORVID2-DEF 2   # a comment\ninputs 2\ninput_names a bb\n") +
                             "input_scaling minmax -1 1 0 1 -2 2\nlayer 2 leaky_relu 0.01\n" +
                             "weights 1.5 -2.25e1\n  0.125 7\nbiases 0 1e-320\noutput_names out1 out2\nend\n";
    ASSERT_TRUE(ReadNetwork(text).Ok()) << ReadNetwork(text).Error().message;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        const std::string part = text.substr(0, cut);
        const ReadResult whole = ReadNetwork(part);
        for (const Way& way : kWays) {
            std::string difference;
            EXPECT_TRUE(test::SameRead(whole, test::ReadInPieces(part, way.window, way.block, way.piece), &difference))
                << "cut at " << cut << ", window " << way.window << ", block " << way.block << ": " << difference;
        }
    }
}

}  // namespace
}  // namespace korvid2
