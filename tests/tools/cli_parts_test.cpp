// The pieces of the korvid2 tool, in-process: command line, numbers, batch
// rows, progress and the info text.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "csv_row.h"
#include "info.h"
#include "korvid2/reader.h"
#include "numbers.h"
#include "progress.h"

namespace cli {
namespace {

struct CommandLineCase {
    std::vector<std::string_view> args;
    bool ok;
    Command command;
    bool header;
    std::string file;
    std::vector<std::string> values;
    std::string error_part;  // part of the error text when !ok
};

TEST(CommandLine, ParsesCommandsOptionsAndValues) {
    const std::vector<CommandLineCase> cases = {
        {{"--help"}, true, Command::Help, false, "", {}, ""},
        {{"-h"}, true, Command::Help, false, "", {}, ""},
        {{"--version"}, true, Command::Version, false, "", {}, ""},
        {{"run", "--help"}, true, Command::Help, false, "", {}, ""},
        {{"info", "a.def"}, true, Command::Info, false, "a.def", {}, ""},
        {{"check", "c:\\temp\\x.def"}, true, Command::Check, false, "c:\\temp\\x.def", {}, ""},
        {{"run", "a.def", "1", "-2", "--header"}, true, Command::Run, false, "a.def", {"1", "-2", "--header"}, ""},
        {{"run", "--header", "a.def"}, true, Command::Run, true, "a.def", {}, ""},
        {{"run", "--", "-odd.def", "-1"}, true, Command::Run, false, "-odd.def", {"-1"}, ""},
        {{}, false, Command::Help, false, "", {}, "missing command"},
        {{"frobnicate"}, false, Command::Help, false, "", {}, "unknown command 'frobnicate'"},
        {{"--verbose"}, false, Command::Help, false, "", {}, "unrecognized option '--verbose'"},
        {{"info", "--header", "a.def"}, false, Command::Help, false, "", {}, "unrecognized option '--header'"},
        {{"run", "-1", "a.def"}, false, Command::Help, false, "", {}, "unrecognized option '-1'"},
        {{"check"}, false, Command::Help, false, "", {}, "missing FILE"},
        {{"info", "a.def", "b.def"}, false, Command::Help, false, "", {}, "unexpected argument 'b.def'"},
        {{"run", "--header", "a.def", "1"}, false, Command::Help, false, "", {}, "'--header'"},
    };
    for (const CommandLineCase& c : cases) {
        std::string joined;
        for (std::string_view a : c.args) joined += std::string(a) + ' ';
        SCOPED_TRACE(joined);
        const ParseOutcome outcome = ParseCommandLine(c.args);
        ASSERT_EQ(outcome.ok, c.ok) << outcome.error;
        if (!c.ok) {
            EXPECT_NE(outcome.error.find(c.error_part), std::string::npos) << outcome.error;
            continue;
        }
        EXPECT_EQ(outcome.invocation.command, c.command);
        EXPECT_EQ(outcome.invocation.header, c.header);
        EXPECT_EQ(outcome.invocation.file, c.file);
        EXPECT_EQ(outcome.invocation.values, c.values);
    }
}

TEST(Numbers, ParseValueAcceptsDecimalNumbersOnly) {
    struct Case {
        std::string_view text;
        std::optional<double> value;  // nullopt: refused
        std::string_view problem;
    };
    const std::vector<Case> cases = {
        {"1", 1.0, ""},
        {"-0.5", -0.5, ""},
        {"+2.5", 2.5, ""},
        {"2.5e-3", 0.0025, ""},
        {".5", 0.5, ""},
        {"1E3", 1000.0, ""},
        {"1.7976931348623157e308", std::numeric_limits<double>::max(), ""},
        {"", std::nullopt, "is empty"},
        {"+", std::nullopt, "is not a number"},
        {"+-1", std::nullopt, "is not a number"},
        {"++1", std::nullopt, "is not a number"},
        {"1,5", std::nullopt, "is not a number"},
        {"1.5.2", std::nullopt, "is not a number"},
        {" 1", std::nullopt, "is not a number"},
        {"1 ", std::nullopt, "is not a number"},
        {"0x10", std::nullopt, "is not a number"},
        {"abc", std::nullopt, "is not a number"},
        {"nan", std::nullopt, "is not a finite number"},
        {"-inf", std::nullopt, "is not a finite number"},
        {"infinity", std::nullopt, "is not a finite number"},
        {"1e999", std::nullopt, "is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const ParsedValue parsed = ParseValue(c.text);
        ASSERT_EQ(parsed.ok, c.value.has_value()) << parsed.problem;
        if (c.value) {
            EXPECT_EQ(parsed.value, *c.value);
        } else {
            EXPECT_EQ(std::string_view(parsed.problem), c.problem);
        }
    }
}

TEST(Numbers, FormatValueIsShortestAndReadsBackExactly) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0"},
        {-0.0, "-0"},
        {55.0, "55"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1e21, "1e+21"},
        {-2.5e-7, "-2.5e-07"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FormatValue(value), text);
        const ParsedValue back = ParseValue(FormatValue(value));
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back.value), std::bit_cast<std::uint64_t>(value));
    }
}

TEST(BatchRow, ParsesExactlyTheExpectedValues) {
    struct Case {
        std::string_view line;
        std::size_t count;
        std::vector<double> values;  // when error is empty
        std::string error;
    };
    const std::vector<Case> cases = {
        {"1,2", 2, {1, 2}, ""},
        {" 1 ,\t-2.5 \r", 2, {1, -2.5}, ""},
        {"7", 1, {7}, ""},
        {"1", 2, {}, "expected 2 comma-separated values, found 1"},
        {"1,2,3", 2, {}, "expected 2 comma-separated values, found 3"},
        {"1;2", 2, {}, "expected 2 comma-separated values, found 1"},
        {"1,", 2, {}, "value 2 \"\" is empty"},
        {"1,x", 2, {}, "value 2 \"x\" is not a number"},
        {"nan,1", 2, {}, "value 1 \"nan\" is not a finite number"},
        {"1,1e400", 2, {}, "value 2 \"1e400\" is out of range"},
        {std::string_view("1,\0" "2", 4), 2, {}, "value 2 \"?2\" is not a number"},
        {"1,123456789012345678901234567890123456789012345x", 2, {},
         "value 2 \"1234567890123456789012345678901234567890...\" is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        std::vector<double> values;
        const RowResult row = ParseRow(c.line, c.count, values);
        EXPECT_EQ(row.error, c.error);
        ASSERT_EQ(row.ok, c.error.empty());
        if (row.ok) {
            EXPECT_EQ(values, c.values);
        }
    }
}

TEST(BatchRow, BlankLinesAreThoseWithOnlyBlanks) {
    EXPECT_TRUE(IsBlankLine(""));
    EXPECT_TRUE(IsBlankLine(" \t\r"));
    EXPECT_FALSE(IsBlankLine(" ,"));
    EXPECT_FALSE(IsBlankLine("0"));
}

// A clock the test moves by hand, and a record of what was written.
class ProgressTest : public ::testing::Test {
protected:
    Progress Make(bool enabled) {
        return Progress(enabled, [this](std::string_view text) { written_ += text; },
                        [this] { return now_; });
    }
    void Advance(std::chrono::milliseconds by) { now_ += by; }

    Progress::Clock::time_point now_{};
    std::string written_;
};

TEST_F(ProgressTest, DisabledProgressNeverWrites) {
    Progress progress = Make(false);
    Advance(std::chrono::seconds(10));
    progress.Update(5);
    progress.Finish();
    EXPECT_EQ(written_, "");
}

TEST_F(ProgressTest, ShortRunsShowNothing) {
    Progress progress = Make(true);
    Advance(Progress::kFirstAfter - std::chrono::milliseconds(1));
    progress.Update(100);
    progress.Finish();
    EXPECT_EQ(written_, "");
}

TEST_F(ProgressTest, LongRunsShowACountAFewTimesASecondAndEraseIt) {
    Progress progress = Make(true);
    Advance(Progress::kFirstAfter);
    progress.Update(1000);
    EXPECT_EQ(written_, "\rkorvid2: 1000 samples");
    Advance(Progress::kEvery - std::chrono::milliseconds(1));
    progress.Update(1100);
    EXPECT_EQ(written_, "\rkorvid2: 1000 samples");
    Advance(std::chrono::milliseconds(1));
    progress.Update(1200);
    EXPECT_EQ(written_, "\rkorvid2: 1000 samples\rkorvid2: 1200 samples");
    progress.Finish();
    EXPECT_EQ(written_, "\rkorvid2: 1000 samples\rkorvid2: 1200 samples\r\x1b[K");
}

TEST(Info, ListsShapeScalingAndNames) {
    const korvid2::ReadResult result = korvid2::ReadNetwork(
        "KORVID2-DEF 1\n"
        "inputs 2\n"
        "input_names a b\n"
        "input_scaling minmax -1 1  0 10  -5 5\n"
        "layer 3 relu\n weights 1 0 0 1 1 1\n biases 0 0 0\n"
        "layer 1 logistic\n weights 1 1 1\n biases 0.5\n"
        "output_scaling standard 2 0.5\n"
        "end\n");
    ASSERT_TRUE(result) << result.Error().message;
    EXPECT_EQ(InfoText("t.def", result.Value()),
              "file: t.def\n"
              "inputs: 2\n"
              "outputs: 1\n"
              "layers: 2 (13 weights and biases)\n"
              "  1: 3 neurons, relu\n"
              "  2: 1 neuron, logistic\n"
              "input scaling: minmax, [MIN, MAX] onto [-1, 1]\n"
              "output scaling: standard, y * SD + MEAN\n"
              "input values:\n"
              "    1 a: min 0, max 10\n"
              "    2 b: min -5, max 5\n"
              "output values:\n"
              "    1 (unnamed): mean 2, sd 0.5\n");
}

}  // namespace
}  // namespace cli
