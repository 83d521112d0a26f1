// SPDX-License-Identifier: MIT
// Long runs of numbers, which the reader converts on several threads: the
// values must land in order, and the first bad word must be reported where
// it stands, whichever part of the run it falls in; read through a window,
// as large files are, the text gives the same.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <charconv>

#include <gtest/gtest.h>

#include "korvid2.h"
#include "korvid2/reader.h"
#include "support/random_network.h"
#include "support/piece_reader.h"
#include "support/test_support.h"

namespace korvid2 {
namespace {

constexpr std::size_t kInputs = 100;
constexpr std::size_t kNeurons = 1000;  // 100000 weights in the first layer
constexpr std::size_t kWeights = kInputs * kNeurons;

enum class Spacing { OneNeuronPerLine, OneLine, CommentsAndBlankLines, ShortThenLong, LongThenShort };

struct LargeCase {
    const char* name;
    Spacing spacing;
    std::size_t special_index = kWeights;  // the weight that is replaced by `special`
    const char* special = "";
    std::int16_t code = 0;
    bool cut_after_special = false;         // the text ends right after it
};

void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

// The value written for weight i: short or long spellings, all exact.
std::string WeightText(std::size_t i, Spacing spacing) {
    const bool short_one = (spacing == Spacing::ShortThenLong) == (i < kWeights / 10);
    if (spacing == Spacing::ShortThenLong || spacing == Spacing::LongThenShort) {
        return short_one ? std::to_string(i % 10) : test::Exact(static_cast<double>(i) + 0.123456789012345);
    }
    return test::Exact(static_cast<double>(i) / 8.0);
}

double WeightValue(std::size_t i, Spacing spacing) {
    double value = 0;
    const std::string text = WeightText(i, spacing);
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

struct Built {
    std::string text;
    std::size_t special_offset = 0;
};

Built Build(const LargeCase& c) {
    Built built;
    std::string& t = built.text;
    t = "KORVID2-DEF 1\ninputs " + std::to_string(kInputs) + "\nlayer " + std::to_string(kNeurons) + " relu\nweights";
    for (std::size_t i = 0; i < kWeights; ++i) {
        const bool line_end = i % kInputs == 0;
        if (line_end && c.spacing == Spacing::CommentsAndBlankLines) t += "  # neuron " + std::to_string(i / kInputs) + "\n\n";
        t += line_end && c.spacing != Spacing::OneLine ? "\n" : " ";
        if (i == c.special_index) {
            built.special_offset = t.size();
            t += c.special;
            if (c.cut_after_special) return built;
            continue;
        }
        t += WeightText(i, c.spacing);
    }
    if (c.special_index == kWeights && *c.special != '\0') {
        t += " ";
        built.special_offset = t.size();
        t += c.special;
    }
    t += "\nbiases";
    for (std::size_t i = 0; i < kNeurons; ++i) t += " 0";
    t += "\nlayer 1 linear\nweights";
    for (std::size_t i = 0; i < kNeurons; ++i) t += " 1";
    t += "\nbiases 0\nend\n";
    return built;
}

class LargeRunTest : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeRunTest, ReadsInOrderOrStopsAtTheFirstBadWord) {
    const LargeCase& c = GetParam();
    const Built built = Build(c);
    const ReadResult read = ReadNetwork(built.text);
    if (c.code != 0) {
        ASSERT_FALSE(read.Ok());
        EXPECT_EQ(read.Error().code, c.code) << read.Error().message;
        const std::string before = built.text.substr(0, built.special_offset);
        const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        const std::size_t column = before.size() - (before.rfind('\n') + 1) + 1;
        EXPECT_EQ(read.Error().line, line);
        EXPECT_EQ(read.Error().column, column);
        return;
    }
    ASSERT_TRUE(read.Ok()) << read.Error().line << ":" << read.Error().column << " " << read.Error().message;
    const std::vector<double>& weights = read.Value().layers[0].weights;
    ASSERT_EQ(weights.size(), kWeights);
    for (std::size_t i = 0; i < kWeights; ++i) {
        const double expected = i == c.special_index ? 0.0 : WeightValue(i, c.spacing);
        ASSERT_EQ(weights[i], expected) << "weight " << i;
    }
    EXPECT_EQ(read.Value().layers[1].weights.size(), kNeurons);
}

// Also in blocks from a few bytes (a block inside a word, a line longer
// than the block) to more than the run, handed out in pieces of any size.
TEST_P(LargeRunTest, ReadsThroughAWindowAsWhole) {
    const Built built = Build(GetParam());
    const ReadResult whole = ReadNetwork(built.text);
    const struct {
        std::size_t window;
        std::size_t block;
        std::size_t piece;
    } ways[] = {{1, 5, 1}, {7, 300, 7}, {4096, 4096, 1000}, {4096, 100'000, 4096}, {64, 1 << 22, 65536}};
    for (const auto& way : ways) {
        std::string difference;
        EXPECT_TRUE(test::SameRead(whole, test::ReadInPieces(built.text, way.window, way.block, way.piece), &difference))
            << "window " << way.window << ", block " << way.block << ", piece " << way.piece << ": " << difference;
    }
}

// A file found shorter than its size while its long run is read (the
// reads stop giving bytes at a cut): the threads that read the parts, or
// read a part's rest again (short numbers first), meet the end, and the
// read is refused as a changed file, never a network made of part of it.
TEST(LargeRun, ATextCutShortWhileReadIsRefusedAsChanged) {
    for (const Spacing spacing : {Spacing::OneNeuronPerLine, Spacing::ShortThenLong, Spacing::OneLine}) {
        const std::string text = Build(LargeCase{"", spacing}).text;
        for (const double where : {0.05, 0.4, 0.8}) {
            const auto cut = static_cast<std::size_t>(static_cast<double>(text.size()) * where);
            const test::PieceReader reader(std::string_view(text).substr(0, cut), 65536);
            for (const std::size_t block : {std::size_t{4096}, std::size_t{1} << 21}) {
                detail::TextSource source(reader, text.size(), detail::ReadSizes{4096, block});
                const ReadResult read = detail::ReadFromSource(source);
                ASSERT_FALSE(read.Ok()) << "cut at " << cut << ", block " << block;
                EXPECT_EQ(read.Error().code, KORVID2_E_UNREADABLE) << read.Error().message;
                EXPECT_EQ(read.Error().message, detail::kFileChanged);
            }
        }
    }
}

// Hands a text out as a file would, but the first read from `slow_from`
// on (a part's) stalls a while: the parts after it are converted by the
// other threads meanwhile into scratch, and placed, in order, by the
// thread that finishes the stalled part.
class StallingReader final : public detail::ByteReader {
public:
    StallingReader(std::string_view text, std::size_t slow_from) : text_(text), slow_from_(slow_from) {}

    long ReadAt(std::size_t at, char* out, std::size_t count) const override {
        if (at >= slow_from_ && at < slow_from_ + (std::size_t{256} << 10) && !stalled_.exchange(true)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        if (at >= text_.size()) return 0;
        const std::size_t n = std::min(count, text_.size() - at);
        std::memcpy(out, text_.data() + at, n);
        return static_cast<long>(n);
    }

private:
    std::string_view text_;
    std::size_t slow_from_;
    mutable std::atomic<bool> stalled_{false};
};

// A run of some 6 MB of long numbers, one part of it stalling in its read
// half-way: with few threads the parts after it fill the scratch, and
// the rest are converted, in order, by the thread that places them.
TEST(LargeRun, APartThatStallsLeavesTheRestInOrder) {
    constexpr std::size_t kNeuronsHere = 3000;
    std::string text = "KORVID2-DEF 1\ninputs " + std::to_string(kInputs) + "\nlayer " + std::to_string(kNeuronsHere) +
                       " relu\nweights";
    for (std::size_t i = 0; i < kInputs * kNeuronsHere; ++i) {
        text += i % kInputs == 0 ? "\n" : " ";
        text += test::Exact(static_cast<double>(i) + 0.123456789012345);
    }
    text += "\nbiases";
    for (std::size_t i = 0; i < kNeuronsHere; ++i) text += " 0";
    text += "\nend\n";
    const ReadResult whole = ReadNetwork(text);
    ASSERT_TRUE(whole.Ok()) << whole.Error().message;
    const StallingReader reader(text, text.size() / 2);
    detail::TextSource source(reader, text.size(), detail::ReadSizes{4096, std::size_t{1} << 21});
    std::string difference;
    EXPECT_TRUE(test::SameRead(whole, detail::ReadFromSource(source), &difference)) << difference;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LargeRunTest,
    ::testing::Values(
        LargeCase{"one_neuron_per_line", Spacing::OneNeuronPerLine},
        LargeCase{"all_on_one_line", Spacing::OneLine},
        LargeCase{"comments_and_blank_lines", Spacing::CommentsAndBlankLines},
        // One comment far into the run, at the end of a neuron's line.
        LargeCase{"one_late_comment", Spacing::OneNeuronPerLine, 70099, "0 # the rest of this line"},
        LargeCase{"short_numbers_first", Spacing::ShortThenLong},
        LargeCase{"long_numbers_first", Spacing::LongThenShort},
        LargeCase{"underflow_reads_as_zero", Spacing::OneNeuronPerLine, 77777, "1e-400"},
        LargeCase{"word_late_in_the_run", Spacing::OneNeuronPerLine, 70001, "seven", KORVID2_E_NOT_A_NUMBER},
        LargeCase{"word_in_the_first_numbers", Spacing::OneNeuronPerLine, 17, "x1", KORVID2_E_NOT_A_NUMBER},
        LargeCase{"nan_as_the_last_weight", Spacing::CommentsAndBlankLines, kWeights - 1, "nan", KORVID2_E_NOT_FINITE},
        LargeCase{"keyword_too_early", Spacing::OneNeuronPerLine, 99000, "biases", KORVID2_E_TOO_FEW_VALUES},
        LargeCase{"keyword_too_early_one_line", Spacing::OneLine, 65000, "biases", KORVID2_E_TOO_FEW_VALUES},
        LargeCase{"text_ends_in_the_run", Spacing::LongThenShort, 80000, "", KORVID2_E_TOO_FEW_VALUES, true},
        LargeCase{"one_weight_too_many", Spacing::OneNeuronPerLine, kWeights, "5", KORVID2_E_TOO_MANY_VALUES}),
    [](const ::testing::TestParamInfo<LargeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace korvid2
