// SPDX-License-Identifier: MIT
// The pieces of the korvid2 tool, in-process: command line and help,
// numbers, batch rows, progress and the info text.
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_table.h"
#include "csv_row.h"
#include "info.h"
#include "korvid2/reader.h"
#include "progress.h"
#include "usage.h"
#include "values.h"

namespace cli {
namespace {

// Calls the parser, formatter, progress and info functions directly and compares the results and
// texts they return with expected ones. Many of the tests walk a table of cases, with SCOPED_TRACE
// naming the current row, so adding a case usually means adding a row. EXPECT lets a table go on
// after a mismatch, while a failed ASSERT leaves the whole test and skips the rows after it.
// Number checks compare bits and also go through the definition reader, which ties the two ways of
// reading a number together. The progress tests share a hand-moved clock and a text buffer through
// their fixture, and the input size test swaps the process's standard input and puts it back.
struct CommandLineCase {
    std::vector<std::string_view> args;
    bool ok;
    Action action;
    std::string command;                 // the command run or asked about, "" for none
    std::vector<std::string> options;    // long names of the options given
    std::vector<std::string> operands;
    std::string error_part;              // part of the error text when !ok
};

TEST(CommandLine, ParsesCommandsOptionsAndOperands) {
    // The rows for "run" fix where options end: at the first operand. So "a.def 1 -2 --header"
    // gives four operands and no option, while "-1" ahead of the file is refused as an unknown
    // option unless "--" comes first. Help keeps the command it was asked about, but --version
    // drops it, hence the "" for "check --version". A lone "-" is accepted as the file of "run"
    // when values follow it and refused when none do.
    const std::vector<CommandLineCase> cases = {
        {{"--help"}, true, Action::Help, "", {}, {}, ""},
        {{"-h"}, true, Action::Help, "", {}, {}, ""},
        {{"--version"}, true, Action::Version, "", {}, {}, ""},
        {{"run", "--help"}, true, Action::Help, "run", {}, {}, ""},
        {{"info", "-h", "a.def"}, true, Action::Help, "info", {}, {}, ""},
        {{"check", "--version"}, true, Action::Version, "", {}, {}, ""},
        {{"info", "a.def"}, true, Action::RunCommand, "info", {}, {"a.def"}, ""},
        {{"info", "-"}, true, Action::RunCommand, "info", {}, {"-"}, ""},
        {{"check", "c:\\temp\\x.def"}, true, Action::RunCommand, "check", {}, {"c:\\temp\\x.def"}, ""},
        {{"run", "a.def", "1", "-2", "--header"}, true, Action::RunCommand, "run", {}, {"a.def", "1", "-2", "--header"}, ""},
        {{"run", "--header", "a.def"}, true, Action::RunCommand, "run", {"--header"}, {"a.def"}, ""},
        {{"run", "--", "-odd.def", "-1"}, true, Action::RunCommand, "run", {}, {"-odd.def", "-1"}, ""},
        {{"run", "-", "1", "2"}, true, Action::RunCommand, "run", {}, {"-", "1", "2"}, ""},
        {{}, false, Action::Help, "", {}, {}, "missing command"},
        {{"frobnicate"}, false, Action::Help, "", {}, {}, "unknown command \"frobnicate\""},
        {{"--verbose"}, false, Action::Help, "", {}, {}, "unrecognized option \"--verbose\""},
        {{"info", "--header", "a.def"}, false, Action::Help, "info", {}, {}, "unrecognized option \"--header\" for \"info\""},
        {{"run", "--header=yes", "a.def"}, false, Action::Help, "run", {}, {}, "option \"--header\" takes no value"},
        {{"run", "-1", "a.def"}, false, Action::Help, "run", {}, {}, "unrecognized option \"-1\""},
        {{"check"}, false, Action::Help, "check", {}, {}, "missing FILE after \"check\""},
        {{"info", "a.def", "b.def"}, false, Action::Help, "info", {}, {}, "unexpected argument \"b.def\""},
        {{"run", "--header", "a.def", "1"}, false, Action::Help, "run", {}, {}, "'--header'"},
        {{"run", "-"}, false, Action::Help, "run", {}, {}, "FILE cannot be '-'"},
        // What the user typed is quoted printable in the error.
        {{"\x1B]0;owned\x07"}, false, Action::Help, "", {}, {}, "unknown command \"\\x1B]0;owned\\x07\""},
    };
    // For a row with ok false only the error text and the context are compared; its action,
    // options and operands are fillers.
    for (const CommandLineCase& c : cases) {
        std::string joined;
        for (std::string_view a : c.args) joined += std::string(a) + ' ';
        SCOPED_TRACE(joined);
        const ParseOutcome outcome = ParseCommandLine(c.args);
        ASSERT_EQ(outcome.ok, c.ok) << outcome.error;
        if (!c.ok) {
            // A substring is enough here, so the wording around the quoted part may change without
            // touching the table.
            EXPECT_NE(outcome.error.find(c.error_part), std::string::npos) << outcome.error;
            // The context is the command the error belongs to. It is null when no command was
            // recognized, as for "frobnicate" or an empty command line, and the table writes that
            // as "".
            EXPECT_EQ(outcome.context ? std::string(outcome.context->name) : "", c.command);
            continue;
        }
        EXPECT_EQ(outcome.action, c.action);
        const Invocation& invocation = outcome.invocation;
        EXPECT_EQ(invocation.command ? std::string(invocation.command->name) : "", c.command);
        std::vector<std::string> options;
        // Only the names are collected, in the order the parser stored them; the values have their
        // own test with the export command.
        for (const auto& [name, value] : invocation.options) options.push_back(name);
        EXPECT_EQ(options, c.options);
        EXPECT_EQ(invocation.operands, c.operands);
    }
}

// A command of the test's own, for what no command of the tool has yet: an
// option that takes a value.
constexpr OptionSpec kExportOptions[] = {
    {"--to", "-t", "FORMAT", "the format to write"},
    {"--quiet", "", "", "say nothing"},
};
// Both function pointers are null because the tests only parse this command and print its help,
// and never run it. With a minimum and maximum of one operand, "export --to=onnx" must fail for
// lack of a file. That error says FILE although the synopsis says IN, so the word does not come
// from the synopsis.
constexpr CommandSpec kExportCommand{
    .name = "export",
    .synopsis = "export [--to=FORMAT] IN",
    .summary = "test command",
    .description = "A command for the test.\n",
    .options = kExportOptions,
    .min_operands = 1,
    .max_operands = 1,
    .check = nullptr,
    .run = nullptr,
};

// Passes its own command table as the second argument of ParseCommandLine, so the result does not
// depend on which options the tool's real commands have.
TEST(CommandLine, OptionsTakeTheirValuesInEveryForm) {
    const std::array<const CommandSpec*, 1> commands{&kExportCommand};
    struct Case {
        std::vector<std::string_view> args;
        std::string to;     // the value of --to, when ok
        std::string error;  // part of the error, "" when ok
    };
    // An option that needs a value takes it after "=" or from the next argument, even when that is
    // "-". "--to=" counts as given with an empty value, which differs from "--to" as the last
    // argument, an error. "-t" is looked up below as "--to", so the short form has to be stored
    // under the long name.
    const std::vector<Case> cases = {
        {{"export", "--to=onnx", "a.def"}, "onnx", ""},
        {{"export", "--to", "onnx", "a.def"}, "onnx", ""},
        {{"export", "-t", "onnx", "a.def"}, "onnx", ""},
        {{"export", "--to=", "a.def"}, "", ""},
        {{"export", "--to", "-", "a.def"}, "-", ""},  // the next argument, whatever it holds
        {{"export", "--quiet", "--to=def", "a.def"}, "def", ""},
        {{"export", "--to"}, "", "option \"--to\" needs a value"},
        {{"export", "--quiet=yes", "a.def"}, "", "option \"--quiet\" takes no value"},
        {{"export", "--to=onnx"}, "", "missing FILE after \"export\""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (std::string_view a : c.args) joined += std::string(a) + ' ';
        SCOPED_TRACE(joined);
        const ParseOutcome outcome = ParseCommandLine(c.args, commands);
        // The error column doubles as the success flag: an empty text means the row must parse.
        ASSERT_EQ(outcome.ok, c.error.empty()) << outcome.error;
        if (!outcome.ok) {
            EXPECT_NE(outcome.error.find(c.error), std::string::npos) << outcome.error;
            continue;
        }
        EXPECT_TRUE(outcome.invocation.Has("--to"));
        // The fallback "unset" differs from every expected value, so the "--to=" row can tell an
        // empty value from a missing one.
        EXPECT_EQ(outcome.invocation.Value("--to", "unset"), c.to);
        EXPECT_EQ(outcome.invocation.operands, std::vector<std::string>{"a.def"});
    }
    // Pins the column layout: two blanks, the 15 characters of "-t, --to=FORMAT", then five
    // blanks, so that the description starts after 22 characters.
    EXPECT_NE(CommandHelpText(kExportCommand).find("  -t, --to=FORMAT     the format to write\n"), std::string::npos)
        << CommandHelpText(kExportCommand);
    // "info" is a command of the tool but not in this table, so it must be refused: a table passed
    // in replaces the built-in one and does not add to it.
    EXPECT_FALSE(ParseCommandLine(std::vector<std::string_view>{"info", "a.def"}, commands).ok);
}

// Walks Commands() instead of a fixed list, so a newly added command is held to these rules
// without a change here.
TEST(Help, EveryCommandHasItsOwnHelpAndTheToolsListsThemAll) {
    const std::string help = HelpText();
    for (const CommandSpec* command : Commands()) {
        SCOPED_TRACE(std::string(command->name));
        const std::string own = CommandHelpText(*command);
        EXPECT_TRUE(own.starts_with("Usage: korvid2 " + std::string(command->name) + " ")) << own;
        EXPECT_NE(own.find(std::string(command->description)), std::string::npos);
        for (const OptionSpec& option : command->options) {
            EXPECT_NE(own.find(std::string(option.name)), std::string::npos) << option.name;
        }
        // The line break and two blanks in front, and the blank behind, make this match an entry
        // of the command list and not a mention of the name in running text.
        EXPECT_NE(help.find("\n  " + std::string(command->name) + " "), std::string::npos) << help;
        EXPECT_NE(own, help);
    }
}

TEST(Values, ReadAsTheDefinitionReaderReadsNumbers) {
    struct Case {
        std::string_view text;
        std::optional<double> value;  // nullopt: refused
        std::string_view problem;
    };
    // Too small and too large are treated differently: "1e-400" becomes zero and keeps its sign,
    // while "1e999" is refused as not finite. A leading "+" is refused, but one in the exponent is
    // fine, as in "1e+21". Words such as "nan" and "-inf" get the message about finite numbers,
    // not the one for "abc".
    const std::vector<Case> cases = {
        {"1", 1.0, ""},
        {"-0.5", -0.5, ""},
        {"2.5e-3", 0.0025, ""},
        {".5", 0.5, ""},
        {"1E3", 1000.0, ""},
        {"1e+21", 1e21, ""},
        {"1.7976931348623157e308", std::numeric_limits<double>::max(), ""},
        {"1e-400", 0.0, ""},  // too small for a double: zero, as in a .def file
        {"-1e-400", -0.0, ""},
        {"", std::nullopt, "is empty"},
        {"+", std::nullopt, "is not a number"},
        {"+2.5", std::nullopt, "is not a number"},
        {"1,5", std::nullopt, "is not a number"},
        {"1.5.2", std::nullopt, "is not a number"},
        {" 1", std::nullopt, "is not a number"},
        {"1 ", std::nullopt, "is not a number"},
        {"0x10", std::nullopt, "is not a number"},
        {"abc", std::nullopt, "is not a number"},
        {"nan", std::nullopt, "is not a finite number"},
        {"-inf", std::nullopt, "is not a finite number"},
        {"infinity", std::nullopt, "is not a finite number"},
        {"1e999", std::nullopt, "is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const ParsedValue parsed = ParseValue(c.text);
        ASSERT_EQ(parsed.ok, c.value.has_value()) << parsed.problem;
        if (c.value) {
            // Compares bits because -0.0 == 0.0 holds for doubles; with == the "-1e-400" row would
            // pass even if the sign were lost.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(parsed.value), std::bit_cast<std::uint64_t>(*c.value));
        } else {
            EXPECT_EQ(std::string_view(parsed.problem), c.problem);
        }
        // The same word in a definition file reads the same, or is refused
        // there too (a file separates words by blanks, so those are left out).
        if (c.text.empty() || c.text.find(' ') != std::string_view::npos) continue;
        // The smallest network that holds one number: one input and one linear neuron have a
        // single weight, and the word under test is put there. If ParseValue and the reader ever
        // disagree on a word, the checks below fail.
        const korvid2::ReadResult read = korvid2::ReadNetwork(
            "KORVID2-DEF 1\ninputs 1\nlayer 1 linear\n weights " + std::string(c.text) + "\n biases 0\nend\n");
        ASSERT_EQ(read.Ok(), c.value.has_value());
        if (c.value) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(read.Value().layers[0].weights[0]),
                      std::bit_cast<std::uint64_t>(*c.value));
        }
    }
}

TEST(Values, FormatValueIsShortestAndReadsBackExactly) {
    // The texts carry as many digits as are needed to get the same double back: 0.1 needs one, 1.0
    // / 3.0 needs 16 and 0.1 + 0.2 needs 17. Infinity and NaN cannot be added here, since
    // ParseValue refuses them and the way back would fail.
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
        // Bits again, so that "-0" has to come back as negative zero.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back.value), std::bit_cast<std::uint64_t>(value));
    }
}

TEST(BatchRow, ParsesExactlyTheExpectedValues) {
    struct Case {
        std::vector<std::string> fields;
        std::size_t count;
        std::vector<double> values;  // when error is empty
        std::string error;
    };
    // Values are numbered from 1 in the errors, and the problem text after the quoted value is the
    // one ParseValue gives. The NUL row passes the length 2 because the string would otherwise end
    // at the NUL, and splits the literal so that "\0" and "2" are not read as one octal escape.
    // The 46-character value is cut to its first 40 bytes plus "...". In the last row 39 digits
    // and a two-byte character make 41 bytes, so the cut falls after 39.
    const std::vector<Case> cases = {
        {{"1", "2"}, 2, {1, 2}, ""},
        {{"7"}, 1, {7}, ""},
        {{"1"}, 2, {}, "expected 2 comma-separated values, found 1"},
        {{"1", "2", "3"}, 2, {}, "expected 2 comma-separated values, found 3"},
        {{"1", ""}, 2, {}, "value 2 \"\" is empty"},
        {{"1", "x"}, 2, {}, "value 2 \"x\" is not a number"},
        {{"nan", "1"}, 2, {}, "value 1 \"nan\" is not a finite number"},
        {{"1", "1e400"}, 2, {}, "value 2 \"1e400\" is not a finite number"},
        {{"1", std::string("\0" "2", 2)}, 2, {}, "value 2 \"\\x002\" is not a number"},
        {{"1", "\x1B[31mred"}, 2, {}, "value 2 \"\\x1B[31mred\" is not a number"},
        {{"1", "123456789012345678901234567890123456789012345x"}, 2, {},
         "value 2 \"1234567890123456789012345678901234567890...\" is not a number"},
        // Cut before a character that would pass 40 bytes, never inside it.
        {{"1", std::string(39, '9') + "\xC3\xB6"}, 2, {}, "value 2 \"" + std::string(39, '9') + "...\" is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<double> values;
        const RowResult row = ParseRow(c.fields, c.count, values);
        // Checked ahead of the ASSERT so that a wrong message is reported even when the row stops
        // the test.
        EXPECT_EQ(row.error, c.error);
        ASSERT_EQ(row.ok, c.error.empty());
        if (row.ok) {
            // The values are compared on success only; what a refused row leaves in the vector is
            // not fixed by this test.
            EXPECT_EQ(values, c.values);
        }
    }
}

// A comma or a quote makes the field quoted, and quotes inside are doubled; a plain name stays as
// it is, without quotes.
TEST(BatchRow, OutputNamesStayOneCsvField) {
    EXPECT_EQ(CsvField("plain"), "plain");
    EXPECT_EQ(CsvField("x,y"), "\"x,y\"");
    EXPECT_EQ(CsvField("say\"hi\""), "\"say\"\"hi\"\"\"");
}

// A clock the test moves by hand, and a record of what was written.
class ProgressTest : public ::testing::Test {
protected:
    // Both callbacks capture the fixture, so the Progress must not outlive it; the tests keep it
    // as a local variable. Without input_bytes the size of the input counts as unknown.
    Progress Make(bool enabled, std::optional<std::uint64_t> input_bytes = std::nullopt) {
        return Progress(enabled, input_bytes, [this](std::string_view text) { written_ += text; },
                        [this] { return now_; });
    }
    void Advance(std::chrono::milliseconds by) { now_ += by; }

    // Starts at the clock's epoch and moves only through Advance, so elapsed times are exact and
    // no test has to sleep.
    Progress::Clock::time_point now_{};
    // Collects the written pieces one after another; a test clears it when it wants to see only
    // the next write.
    std::string written_;
};

TEST_F(ProgressTest, DisabledProgressNeverWrites) {
    Progress progress = Make(false, 1000);
    // Far more than the two seconds after which an enabled Progress writes in the test of long
    // runs, so only the disabled flag can keep this one silent.
    Advance(std::chrono::seconds(10));
    progress.Update(5, 10);
    progress.Finish();
    EXPECT_EQ(written_, "");
}

TEST_F(ProgressTest, ShortRunsShowNothing) {
    Progress progress = Make(true);
    // One millisecond short of the limit, taken from the constant so that the test still fits when
    // the limit changes. Finish must stay silent too, as there is no line to erase.
    Advance(Progress::kFirstAfter - std::chrono::milliseconds(1));
    progress.Update(100, 100);
    progress.Finish();
    EXPECT_EQ(written_, "");
}

TEST_F(ProgressTest, LongRunsRewriteTheLineAFewTimesASecondAndEraseIt) {
    Progress progress = Make(true);
    Advance(std::chrono::seconds(2));
    progress.Update(1000, 0);
    // 1000 samples in 2 seconds give 500/s. The "\r" goes back to the start of the line and
    // "\x1b[K" clears what a longer earlier line would leave behind.
    EXPECT_EQ(written_, "\rkorvid2: 1000 samples, 500/s\x1b[K");
    // One millisecond before the next write is due, so the update to 1100 samples must be dropped.
    Advance(Progress::kEvery - std::chrono::milliseconds(1));
    progress.Update(1100, 0);
    EXPECT_EQ(written_, "\rkorvid2: 1000 samples, 500/s\x1b[K") << "too soon for another";
    written_.clear();
    // Adds up with the steps before to exactly 4 seconds since the start, whatever kEvery is, so
    // 2000 samples again give 500/s. This needs a kEvery of at most 2 seconds, or the update would
    // still come too soon.
    Advance(std::chrono::milliseconds(1) + std::chrono::seconds(2) - Progress::kEvery);
    progress.Update(2000, 0);
    EXPECT_EQ(written_, "\rkorvid2: 2000 samples, 500/s\x1b[K");
    written_.clear();
    progress.Finish();
    EXPECT_EQ(written_, Progress::kErase);
}

TEST(ProgressLine, ShowsPartDoneAndTimeLeftWhenTheSizeIsKnown) {
    using std::chrono::seconds;
    struct Case {
        std::size_t samples;
        std::chrono::duration<double> elapsed;
        std::optional<std::uint64_t> input_bytes;
        std::uint64_t bytes;
        std::string line;
    };
    // The time left is the elapsed time scaled by the bytes still to come: 5000 of 20000 bytes in
    // 3 seconds leave 3 * 15000 / 5000 = 9 seconds. With 1 of 1000 bytes done, 1 second leaves 999
    // seconds, or 16:39, and 100 seconds leave 99900, shown with hours as 27:45:00. With no bytes
    // read there is no rate to go by, so the time is left out. More bytes than the known size are
    // held at 100% and 0:00. Rates below ten show one decimal.
    const std::vector<Case> cases = {
        {12000, seconds(3), std::nullopt, 5000, "korvid2: 12000 samples, 4000/s"},
        {15, seconds(2), std::nullopt, 0, "korvid2: 15 samples, 7.5/s"},
        {12000, seconds(3), 20000, 5000, "korvid2: 12000 samples, 4000/s, 25%, 0:09 left"},
        {100, seconds(1), 1000, 1, "korvid2: 100 samples, 100/s, 0%, 16:39 left"},
        {100, seconds(100), 1000, 1, "korvid2: 100 samples, 1.0/s, 0%, 27:45:00 left"},
        {5, seconds(1), 1000, 0, "korvid2: 5 samples, 5.0/s, 0%"},
        {5, seconds(1), 1000, 1500, "korvid2: 5 samples, 5.0/s, 100%, 0:00 left"},  // the file grew
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressLine(c.samples, c.elapsed, c.input_bytes, c.bytes), c.line);
    }
}

TEST(ProgressInput, SizeIsKnownForARegularFileOnly) {
    // Keeps a copy of the real standard input, because the dup2 calls below replace descriptor 0
    // for the whole process.
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs(std::string(100, 'x').c_str(), file);
    // Pushes the 100 bytes out of the stdio buffer; the size is asked of the descriptor, which
    // would not know of them otherwise.
    std::fflush(file);
    ::lseek(fileno(file), 30, SEEK_SET);  // what is still to come counts
    ::dup2(fileno(file), STDIN_FILENO);
    // Descriptor 0 now shares the file's offset of 30, so 100 - 30 = 70 bytes are left to read.
    const std::optional<std::uint64_t> regular = StandardInputSize();
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ::dup2(pipe_fds[0], STDIN_FILENO);
    const std::optional<std::uint64_t> piped = StandardInputSize();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    std::fclose(file);
    // Compared only after standard input is restored and the descriptors are closed, so a mismatch
    // cannot leave them behind.
    EXPECT_EQ(regular, std::optional<std::uint64_t>(70));
    EXPECT_EQ(piped, std::nullopt);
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
    // Compares the whole text, so any change of wording, order or indentation in InfoText shows
    // here. The 13 is 3 * 2 weights and 3 biases in the first layer plus 3 weights and 1 bias in
    // the second. For minmax scaling the first pair in the definition is the target range and the
    // later pairs are the MIN and MAX of each input.
    EXPECT_EQ(InfoText("t.def", result.Value()),
              "file: t.def\n"
              "format: Korvid 2 definition (.def)\n"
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

// A graph: what each layer reads and adds, and where the outputs come from.
TEST(Info, SaysWhatEachLayerReadsAndAdds) {
    // Layer 2 has no weights and only sums the inputs and layer 1, which are both two values wide
    // like itself. Layer 4 reads the inputs, layer 1 and layer 3 joined, 2 + 2 + 2 = 6 values,
    // hence its six weights. The outputs are the one value of layer 4 and the two inputs, 3 in
    // all.
    const korvid2::ReadResult result = korvid2::ReadNetwork(
        "KORVID2-DEF 4\n"
        "inputs 2\n"
        "layer 2 relu\n weights 1 0 0 1\n biases 0 0\n"
        "layer 2 linear\n from none\n add inputs 1\n"
        "layer 2 tanh\n add inputs\n weights 1 0 0 1\n biases 0 0\n"
        "layer 1 linear\n from inputs 1 3\n weights 1 1 1 1 1 1\n biases 0\n"
        "outputs 4 inputs\n"
        "end\n");
    ASSERT_TRUE(result) << result.Error().message;
    const std::string text = InfoText("t.def", result.Value());
    // The line breaks at both ends make each entry match a complete line. Layer 3 has no "from" in
    // the definition, and its line accordingly names only what it adds.
    for (const char* line : {"\noutputs: 3 (from layer 4 and the inputs)\n",
                             "\n  2: 2 neurons, linear, no weights, adds the inputs and layer 1\n",
                             "\n  3: 2 neurons, tanh, adds the inputs\n",
                             "\n  4: 1 neuron, linear, reads the inputs, layer 1 and layer 3 side by side\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

// What FANN's networks have: functions per neuron, steepness, layers that
// read all earlier values, connection lists, FANN's scaling.
TEST(Info, ListsWhatEachLayerDoesBeyondOneFunction) {
    const korvid2::ReadResult result = korvid2::ReadNetwork(
        "KORVID2-DEF 2\n"
        "inputs 2\n"
        "input_scaling fann  10 2 -1 1  0 0.5 -1 1\n"
        "layer 4 mixed\n activations tanh tanh fann_gaussian tanh\n steepness 0.5 0.5 1 2\n"
        " connections 2 1 0  1 2  2 0 2  3 1 2 0\n"
        " weights 1 0  0 1  0 1  1 1\n biases 1 0 2 3\n"
        "layer 1 leaky_relu 0.25\n from all\n weights 1 1 1 1 1 1\n biases 0\n"
        "end\n");
    ASSERT_TRUE(result) << result.Error().message;
    const std::string text = InfoText("t.def", result.Value());
    // Only neighbouring neurons with the same function are joined, so neuron 4 is listed apart
    // from 1-2 although it is tanh too. The connection lists hold 2, 1, 2 and 3 entries, 8
    // together, out of 4 neurons times 2 inputs and a bias, 12. Steepness is given as its smallest
    // and largest value.
    EXPECT_NE(text.find("\n  1: 4 neurons, mixed: 1-2 tanh, 3 fann_gaussian, 4 tanh, steepness 0.5 to 2, "
                        "8 of 12 connections\n"),
              std::string::npos)
        << text;
    // "from all" makes this layer read the 2 inputs and the 4 neurons before it, which is why it
    // has six weights.
    EXPECT_NE(text.find("\n  2: 1 neuron, leaky_relu 0.25, reads the inputs and every earlier layer\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\ninput scaling: fann, ((x - MEAN) / DEVIATION + 1) * FACTOR + NEW_MIN\n"),
              std::string::npos)
        << text;
    // The definition gives the target range -1 to 1, while the text shows a factor of 1, half the
    // width of that range. With the formula above, an input of 0.5, one deviation over the mean,
    // becomes (1 + 1) * 1 - 1 = 1, the upper end.
    EXPECT_NE(text.find("\n    2 (unnamed): mean 0, deviation 0.5, new_min -1, factor 1\n"), std::string::npos)
        << text;
}

}  // namespace
}  // namespace cli
