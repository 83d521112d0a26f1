// SPDX-License-Identifier: MIT
// The korvid2 executable end to end: every command, its error paths and
// exit statuses, batch runs with good and bad rows.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tool_runner.h"

namespace tool_test {
namespace {

namespace fs = std::filesystem;

// Sum and difference of two named inputs: exact answers for small numbers.
constexpr const char* kSumDiff =
    "KORVID2-DEF 1\n"
    "inputs 2\n"
    "input_names a b\n"
    "layer 2 linear\n"
    "  weights 1 1\n"
    "          1 -1\n"
    "  biases 0 0\n"
    "output_names sum diff\n"
    "end\n";

// Has no output names, so a header has to fall back on output1.
constexpr const char* kUnnamedDouble =
    "KORVID2-DEF 1\ninputs 1\nlayer 1 linear\n weights 2\n biases 0\nend\n";

// Ends at the bad word: "layer 1 " takes 8 columns, so the error belongs at 3:9.
constexpr const char* kBadActivation = "KORVID2-DEF 1\ninputs 2\nlayer 1 sigmoidal\n";

// Overflows for inputs above 1.
constexpr const char* kHugeWeight = "KORVID2-DEF 1\ninputs 1\nlayer 1 linear\n weights 1e308\n biases 0\nend\n";

// Runs the tool on files in one temporary directory shared by all tests of the suite. A test may
// add files of its own, but must leave the fixture files unchanged for the others.
class ToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "korvid2-tool-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        Write("sumdiff.def", kSumDiff);
        Write("unnamed.def", kUnnamedDouble);
        Write("bad.def", kBadActivation);
        Write("huge.def", kHugeWeight);
        // The explicit length keeps the zero byte and what follows it; taken as a plain C string,
        // the text would end after three bytes.
        Write("random.onnx", std::string("\x93\x1F\xB2\x00 not a model \xFF\x7F", 20));
        // One name holds a comma and the other double quotes, the two things that force a CSV
        // header to quote its fields.
        Write("oddnames.def", "KORVID2-DEF 1\ninputs 2\nlayer 2 linear\n weights 1 1 1 -1\n biases 0 0\n"
                              "output_names x,y say\"hi\"\nend\n");
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static void Write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before a tool is started on it.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    static std::string Path(const std::string& name) { return (dir_ / name).string(); }

    // Static, because the suite's set-up and tear-down run without a test object.
    static fs::path dir_;
};

fs::path ToolTest::dir_;

// One run of the tool and what it must give; both table tests below fill it and hand it to Check.
struct Case {
    std::string title;
    std::vector<std::string> args;  // "@x" stands for the fixture file x
    std::string stdin_text;
    int exit_code;
    std::optional<std::string> out;  // exact stdout, when given
    std::string err_part;            // must occur in stderr ("" means stderr must be empty)
};

// Uses only EXPECT checks, so a failing case still reports its status, stdout and stderr together,
// and the cases after it still run.
void Check(const Case& c, const ToolResult& result) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(result.exit_code, c.exit_code) << "stderr: " << result.err;
    // A case without an expected text leaves stdout unchecked; an empty expected text demands that
    // nothing was printed.
    if (c.out) {
        EXPECT_EQ(result.out, *c.out);
    }
    if (c.err_part.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_NE(result.err.find(c.err_part), std::string::npos) << "stderr: " << result.err;
    }
}

TEST_F(ToolTest, CommandsAndTheirExitStatuses) {
    const std::string sd = Path("sumdiff.def");
    // The statuses follow the kind of failure: 2 for wrong usage, 1 for the network file, 3 for
    // the values given, 4 for an output that overflows. Numbers print as the shortest text that
    // reads back exactly, so 0.1 + 0.2 shows as 0.30000000000000004, and 1e-400 has already become
    // 0. "@" alone names the fixture directory, and "@sumdiff.def/x" a path below a plain file,
    // which the system refuses with "Not a directory".
    const std::vector<Case> cases = {
        {"help", {"--help"}, "", 0, std::nullopt, ""},
        {"version", {"--version"}, "", 0, std::nullopt, ""},
        {"no arguments: the commands, one a line", {}, "", 2, "",
         "Usage: korvid2 COMMAND [OPTION]... FILE [VALUE]...\n\nCommands:\n"
         "  info                show what the network in FILE takes, computes and gives\n"
         "  check               tell whether FILE is a valid network, and if not, why\n"
         "  run                 run the network in FILE on values, or on CSV samples\n"
         "  convert             write the network in IN to OUT, in the format OUT's extension names\n"
         "  draw                draw the network in FILE: its layers as boxes, in OUT (.svg, .dot, .png)\n"
         "\nTry 'korvid2 --help' for more information.\n"},
        {"unknown command", {"eval", "@sumdiff.def"}, "", 2, "", "unknown command \"eval\""},
        {"unknown option", {"info", "--all", "@sumdiff.def"}, "", 2, "",
         "korvid2: unrecognized option \"--all\" for \"info\"\nTry 'korvid2 info --help' for more information.\n"},
        {"missing FILE", {"run"}, "", 2, "", "missing FILE"},
        {"extra argument", {"check", "@sumdiff.def", "1"}, "", 2, "", "unexpected argument \"1\""},
        {"header with values", {"run", "--header", "@sumdiff.def", "1", "2"}, "", 2, "", "'--header'"},
        {"batch with the network on standard input", {"run", "-"}, "", 2, "", "FILE cannot be '-'"},
        {"run", {"run", "@sumdiff.def", "3", "4"}, "", 0, "7\n-1\n", ""},
        {"run, signs and exponents", {"run", "@sumdiff.def", "-3", "4.5e0"}, "", 0, "1.5\n-7.5\n", ""},
        {"run, a value too small for a double is 0", {"run", "@sumdiff.def", "1e-400", "-1e-400"}, "", 0,
         "0\n0\n", ""},
        {"run, a leading + is not a number in a .def file either", {"run", "@sumdiff.def", "+1", "2"}, "", 3, "",
         "value 1 \"+1\" is not a number"},
        {"run, the network on standard input", {"run", "-", "3", "4"}, kSumDiff, 0, "7\n-1\n", ""},
        {"run, shortest exact text", {"run", "@sumdiff.def", "0.1", "0.2"}, "", 0,
         "0.30000000000000004\n-0.1\n", ""},
        {"run, too few values", {"run", "@sumdiff.def", "1"}, "", 3, "", "takes 2 input values, 1 given"},
        {"run, too many values", {"run", "@sumdiff.def", "1", "2", "3"}, "", 3, "", "takes 2 input values, 3 given"},
        {"run, not a number", {"run", "@sumdiff.def", "1", "abc"}, "", 3, "", "value 2 \"abc\" is not a number"},
        {"run, comma decimal", {"run", "@sumdiff.def", "1,5", "2"}, "", 3, "", "value 1 \"1,5\" is not a number"},
        {"run, infinity", {"run", "@sumdiff.def", "inf", "2"}, "", 3, "", "is not a finite number"},
        {"run, overflow", {"run", "@sumdiff.def", "1", "1e999"}, "", 3, "", "value 2 \"1e999\" is not a finite number"},
        {"run, control bytes in a value are escaped", {"run", "@sumdiff.def", "1", "\x1B]0;title\x07"}, "", 3, "",
         "value 2 \"\\x1B]0;title\\x07\" is not a number"},
        {"run, output overflows", {"run", "@huge.def", "10"}, "", 4, "",
         "huge.def: an output is not a finite number (the computation overflowed)"},
        {"run, bad file", {"run", "@bad.def", "1", "2"}, "", 1, "", "bad.def:3:9: unknown activation"},
        {"run, missing file", {"run", "@none.def", "1", "2"}, "", 1, "", "none.def: file not found"},
        {"check, good file", {"check", "@sumdiff.def"}, "", 0, "", ""},
        {"info, missing file", {"info", "@none.def"}, "", 1, "", "none.def: file not found"},
        {"info, random bytes named .onnx: the message names ONNX", {"info", "@random.onnx"}, "", 1, "",
         "random.onnx:1:1: not a network file: it must begin with KORVID2-DEF, with FANN_FLO_2.1 as FANN saves "
         "networks, or be an ONNX model\n"},
        {"info, bad file", {"info", "@bad.def"}, "", 1, "", "bad.def:3:9: unknown activation"},
        {"info, a directory", {"info", "@"}, "", 1, "", ": the name is a directory"},
        {"info, the system's reason", {"info", "@sumdiff.def/x"}, "", 1, "",
         "sumdiff.def/x: file not found: Not a directory"},
        {"info, a name with control bytes", {"info", "@new\nline\x1B[2J.def"}, "", 1, "",
         "new\\x0Aline\\x1B[2J.def: file not found"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        // Only a leading "@" is replaced: "@bad.def" becomes the full path of bad.def, while "-"
        // and numbers pass through as they are.
        for (const std::string& a : c.args) args.push_back(a.starts_with('@') ? Path(a.substr(1)) : a);
        Check(c, RunTool(args, c.stdin_text));
    }
}

TEST_F(ToolTest, HelpAndVersionGoToStdoutAsGnuToolsDo) {
    const ToolResult help = RunTool({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: korvid2 info FILE\n")) << help.out;
    // The parts that begin with a line break must stand at the start of a line, so a command
    // mentioned inside a sentence does not count.
    for (const char* part : {"Exit status:", "  0  success", "  1  the network file", "  2  usage error",
                             "  3  bad input values", "  4  reading the input or writing the output failed",
                             "\n  info ", "\n  check ", "\n  run "}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    for (const std::string command : {"info", "check", "run"}) {
        SCOPED_TRACE(command);
        const ToolResult own = RunTool({command, "--help"});
        EXPECT_EQ(own.exit_code, 0);
        EXPECT_TRUE(own.out.starts_with("Usage: korvid2 " + command + " ")) << own.out;
        // Help wins over the other arguments: ignored.def is never written by these tests, and
        // still the text is the same as for --help.
        EXPECT_EQ(RunTool({command, "-h", "ignored.def", "1"}).out, own.out);
        // Each command must have a help text of its own, not a copy of the general one.
        EXPECT_NE(own.out, help.out);
    }
    EXPECT_NE(RunTool({"run", "--help"}).out.find("--header"), std::string::npos);
    const ToolResult version = RunTool({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_TRUE(version.out.starts_with("korvid2 (Vantor) ")) << version.out;
    EXPECT_NE(version.out.find("\nCopyright (c) 2026 The Vantor developers\n"), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("\nLicense MIT"), std::string::npos) << version.out;
}

TEST_F(ToolTest, CheckPrintsTheFirstErrorWithItsPlace) {
    struct CheckCase {
        std::string file_text;
        std::string place_and_message;  // the expected line after "FILE:"
    };
    // Columns count from 1, and a leading space counts too: in " weights 1 x" the x is at column
    // 12, and in " steepness 0.5 -1" the -1 is at 16. Text after "end" is refused at its own line,
    // and an empty file at 1:1.
    const std::vector<CheckCase> cases = {
        {kBadActivation, "3:9: unknown activation \"sigmoidal\""},
        {"KORVID2-DEF 5\n", "1:13: unsupported format version"},
        {"KORVID2-DEF 2\ninputs 1\nlayer 2 tanh\n steepness 0.5 -1\n weights 1 1\n biases 0 0\nend\n",
         "4:16: the steepness of neuron 2 in layer 1 is negative"},
        {"KORVID2-DEF 1\ninputs 2\nlayer 1 linear\n weights 1 x\n biases 0\nend\n", "4:12: \"x\" is not a number"},
        {"KORVID2-DEF 1\ninputs 1\nlayer 1 linear\n weights 1\n biases 0\nend\nmore\n", "7:1: unexpected \"more\""},
        {"", "1:1: the file is empty"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Names by index, check0.def and on, so that no case overwrites a fixture file the other
        // tests read.
        const std::string name = "check" + std::to_string(i) + ".def";
        Write(name, cases[i].file_text);
        const ToolResult result = RunTool({"check", Path(name)});
        SCOPED_TRACE(name);
        EXPECT_EQ(result.exit_code, 1);
        // Only the beginning is compared, since the message may go on after the expected part.
        EXPECT_TRUE(result.out.starts_with(Path(name) + ":" + cases[i].place_and_message)) << result.out;
        EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "one line only";
        // For check the verdict on the file is its result, so it goes to stdout and stderr stays
        // empty; info and run report the same errors on stderr.
        EXPECT_EQ(result.err, "");
        // The same text as standard input.
        const ToolResult piped = RunTool({"check", "-"}, cases[i].file_text);
        EXPECT_EQ(piped.exit_code, 1);
        // Only the name in front changes; the place and the message must not depend on how the
        // text arrives.
        EXPECT_TRUE(piped.out.starts_with("standard input:" + cases[i].place_and_message)) << piped.out;
    }
}

TEST_F(ToolTest, InfoShowsShapeAndNames) {
    const ToolResult result = RunTool({"info", Path("sumdiff.def")});
    EXPECT_EQ(result.exit_code, 0);
    // The whole text is compared, so any change of wording or spacing in info shows here. The 6 is
    // 2 neurons times 2 inputs, 4 weights, and 2 biases.
    EXPECT_EQ(result.out,
              "file: " + Path("sumdiff.def") + "\n"
              "format: Korvid 2 definition (.def)\n"
              "inputs: 2\n"
              "outputs: 2\n"
              "layers: 1 (6 weights and biases)\n"
              "  1: 2 neurons, linear\n"
              "input scaling: none\n"
              "output scaling: none\n"
              "input values:\n"
              "    1 a\n"
              "    2 b\n"
              "output values:\n"
              "    1 sum\n"
              "    2 diff\n");
}

TEST_F(ToolTest, FileMayBeADosName) {
    // The shipped drive C holds the sample networks; drive T: comes from the environment.
    const std::vector<std::pair<std::string, std::string>> drive_t = {{"KORVID2_DRIVE_T", dir_.string()}};
    EXPECT_EQ(RunTool({"check", "c:\\temp\\tvantor\\netfile1.def"}).exit_code, 0);
    // The same file as above with the name in capitals, so letter case must not matter. The
    // network takes ten values.
    EXPECT_EQ(RunTool({"run", "C:\\TEMP\\TVANTOR\\NETFILE1.DEF", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1"}).out,
              "1\n");
    // Finds sumdiff.def though the name is typed in capitals: 5 + 2 = 7 and 5 - 2 = 3.
    EXPECT_EQ(RunTool(ToolCall{{"run", "t:\\SUMDIFF.DEF", "5", "2"}, "", drive_t, {}, "", ""}).out, "7\n3\n");
    const ToolResult unmapped = RunTool(ToolCall{{"info", "q:\\sumdiff.def"}, "", {}, {"KORVID2_DRIVE_Q"}, "", ""});
    EXPECT_EQ(unmapped.exit_code, 1);
    // The message has to show the name as the user typed it, drive letter and backslash included.
    EXPECT_NE(unmapped.err.find("q:\\sumdiff.def: "), std::string::npos) << unmapped.err;
}

TEST_F(ToolTest, BatchRuns) {
    const std::vector<Case> cases = {
        {"empty input", {"run", "@sumdiff.def"}, "", 0, "", ""},
        {"one sample a line", {"run", "@sumdiff.def"}, "1,2\n3,4\n", 0, "3,-1\n7,-1\n", ""},
        {"CRLF, blanks and blank lines", {"run", "@sumdiff.def"}, " 1 ,\t2\r\n\r\n\n3,4", 0, "3,-1\n7,-1\n", ""},
        {"header", {"run", "--header", "@sumdiff.def"}, "a,b\n1,2\n", 0, "sum,diff\n3,-1\n", ""},
        {"header of an unnamed network", {"run", "--header", "@unnamed.def"}, "x\n4\n", 0, "output1\n8\n", ""},
        {"header names that CSV must quote", {"run", "--header", "@oddnames.def"}, "a,b\n1,2\n", 0,
         "\"x,y\",\"say\"\"hi\"\"\"\n3,-1\n", ""},
        {"quoted fields", {"run", "@sumdiff.def"}, "\"1\",\"2\"\n \"3\" , 4\r\n", 0, "3,-1\n7,-1\n", ""},
        {"byte-order mark", {"run", "@sumdiff.def"}, "\xEF\xBB\xBF" "1,2\n", 0, "3,-1\n", ""},
        {"byte-order mark before a header", {"run", "--header", "@sumdiff.def"}, "\xEF\xBB\xBF" "a,b\n1,2\n", 0,
         "sum,diff\n3,-1\n", ""},
        {"a quoted header over two lines", {"run", "--header", "@sumdiff.def"}, "\"a\nb\",c\n1,2\n3,x\n", 3,
         "sum,diff\n3,-1\n", "standard input, line 4: value 2 \"x\" is not a number"},
        {"a quote that does not end", {"run", "@sumdiff.def"}, "1,2\n\"3,4\n5,6\n", 3, "3,-1\n",
         "standard input, line 2: a quoted field does not end before the input does"},
        {"text after a closing quote", {"run", "@sumdiff.def"}, "\"1\"2,3\n", 3, "",
         "standard input, line 1: text after the closing quote of a field"},
        {"a field with control bytes is escaped, UTF-8 kept whole", {"run", "@sumdiff.def"},
         "1,\x1B[2J\xC3\xB6\xFF\n", 3, "", "line 1: value 2 \"\\x1B[2J\xC3\xB6\\xFF\" is not a number"},
        {"a value too small for a double is 0", {"run", "@sumdiff.def"}, "1e-400,1e-400\n", 0, "0,0\n", ""},
        {"header line without --header: a hint", {"run", "@sumdiff.def"}, "a,b\n1,2\n", 3, "",
         "standard input, line 1: value 1 \"a\" is not a number (if it names the columns, run with --header)\n"},
        {"a first line with a number in it is no header", {"run", "@sumdiff.def"}, "1,b\n", 3, "",
         "standard input, line 1: value 2 \"b\" is not a number\n"},
        {"a later line is no header", {"run", "@sumdiff.def"}, "1,2\na,b\n", 3, "3,-1\n",
         "standard input, line 2: value 1 \"a\" is not a number\n"},
        {"short row keeps the rows before it", {"run", "@sumdiff.def"}, "1,2\n3\n5,6\n", 3, "3,-1\n",
         "korvid2: standard input, line 2: expected 2 comma-separated values, found 1\n"},
        {"bad value, lines counted with blank and header lines", {"run", "--header", "@sumdiff.def"},
         "a,b\n1,2\n\n1,x\n", 3, "sum,diff\n3,-1\n", "standard input, line 4: value 2 \"x\" is not a number"},
        {"a line too long to be a sample", {"run", "@sumdiff.def"}, "1,2\n" + std::string((1 << 22) + 1, '1'), 3,
         "3,-1\n", "standard input, line 2: longer than 4194304 bytes"},
        {"overflowing row keeps the rows before it", {"run", "@huge.def"}, "1\n10\n1\n", 4, "1e+308\n",
         "standard input, line 2: an output is not a finite number"},
        {"bad file", {"run", "@bad.def"}, "1,2\n", 1, "", "bad.def:3:9:"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        // The "@" stands for a fixture file in the arguments only; the text for standard input is
        // passed on unchanged.
        for (const std::string& a : c.args) args.push_back(a.starts_with('@') ? Path(a.substr(1)) : a);
        Check(c, RunTool(args, c.stdin_text));
    }
}

TEST_F(ToolTest, LongBatchKeepsEverySampleInOrder) {
    // Enough output to pass the tool's write buffer several times.
    constexpr int kRows = 30000;
    std::string input, expected;
    for (int i = 0; i < kRows; ++i) {
        // Row i holds i and 2i, so the network gives 3i and -i: row 5 is "5,10" and comes out as
        // "15,-5". Each row's output is different, so a lost, doubled or swapped row shows.
        input += std::to_string(i) + "," + std::to_string(2 * i) + "\n";
        expected += std::to_string(3 * i) + "," + std::to_string(-i) + "\n";
    }
    const ToolResult result = RunTool({"run", Path("sumdiff.def")}, input);
    EXPECT_EQ(result.exit_code, 0);
    // A plain comparison instead of EXPECT_EQ, which would print both long texts on a failure.
    EXPECT_TRUE(result.out == expected) << "outputs differ from the expected " << kRows << " lines";
    EXPECT_EQ(result.err, "") << "no progress when stderr is not a terminal";
}

TEST_F(ToolTest, ABatchRunReadsTheNetworkOnce) {
    // The header's names and the outputs come from one reading of the file:
    // replacing it while the run waits for its input changes neither.
    Write("replaced.def", kSumDiff);
    RunningTool tool({"run", "--header", Path("replaced.def")}, false);
    // The file may be replaced only once the tool waits for input; before that it might not have
    // read the network yet, and the outcome would depend on timing.
    ASSERT_TRUE(tool.WaitUntilReadingInput());
    Write("other.def", "KORVID2-DEF 1\ninputs 2\nlayer 2 linear\n weights 2 0 0 2\n biases 0 0\n"
                       "output_names twice_a twice_b\nend\n");
    // The new network is written under another name and moved over the old one, so the path
    // changes from one complete file to another and is never half written.
    fs::rename(dir_ / "other.def", dir_ / "replaced.def");
    tool.Write("a,b\n1,2\n");
    const ToolResult result = tool.Finish();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Had the file been read again, the header would be twice_a,twice_b or the row 2,4.
    EXPECT_EQ(result.out, "sum,diff\n3,-1\n");
}

TEST_F(ToolTest, CtrlCErasesTheProgressLineAndExitsWith130) {
    if (const std::string reason = RunningTool::TerminalUnavailable(); !reason.empty()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here (" << reason << ")";
    }
    RunningTool tool({"run", Path("sumdiff.def")}, /*stderr_on_terminal=*/true);
    tool.Write("1,2\n");
    // Makes sure the first sample has been taken in before the pause starts; otherwise the second
    // might pass before the tool has begun to count.
    ASSERT_TRUE(tool.WaitUntilReadingInput());
    // The line shows from the first sample after a second on.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The progress line is drawn when a sample comes in, not by the clock alone, so a second
    // sample is needed after the pause.
    tool.Write("3,4\n");
    const std::string shown = tool.TerminalUntil(" samples, ");
    EXPECT_NE(shown.find("\rkorvid2: 2 samples, "), std::string::npos) << shown;
    // The tool must be waiting for input again, so that the signal meets it idle with the progress
    // line on the screen.
    ASSERT_TRUE(tool.WaitUntilReadingInput());
    tool.Signal(SIGINT);
    const ToolResult result = tool.Wait();
    // 128 plus the number of SIGINT, 2, as shells report a program ended by that signal.
    EXPECT_EQ(result.exit_code, 130);
    // A carriage return and the terminal's "erase to end of line" must be the last thing written,
    // so the shell's prompt starts on a clean line.
    EXPECT_TRUE(result.err.ends_with("\r\x1b[K")) << result.err;
}

// Past the classic calls' 101 slots, in double and in float32: a network
// of 300 inputs whose one output sums them, and a batch of rows at once.
TEST_F(ToolTest, RunsWideNetworksAndInFloat) {
    std::string text = "KORVID2-DEF 1\ninputs 300\nlayer 1 linear\n weights";
    for (int j = 0; j < 300; ++j) text += " 1";
    Write("wide.def", text + "\n biases 0.1\nend\n");
    std::string row, rows;
    // The values go 0, 1, 2, 0, 1, 2 and so on: 100 of each, which sum to 300, and the bias adds
    // 0.1.
    for (int j = 0; j < 300; ++j) row.append(j ? "," : "").append(std::to_string(j % 3));
    for (int r = 0; r < 1000; ++r) rows += row + "\n";
    std::vector<std::string> once = {"run", Path("wide.def")};
    // The same 300 values as in row, here as separate arguments for a single run.
    for (int j = 0; j < 300; ++j) once.push_back(std::to_string(j % 3));
    // 300 values of mean 1: 300.1, which float rounds to 300.1000061035156.
    EXPECT_EQ(RunTool(ToolCall{once, "", {}, {}, "", ""}).out, "300.1\n");
    // Goes in right after "run", in front of the file name, because options come before FILE.
    once.insert(once.begin() + 1, "--float");
    EXPECT_EQ(RunTool(ToolCall{once, "", {}, {}, "", ""}).out, "300.1000061035156\n");
    const ToolResult batch = RunTool(ToolCall{{"run", Path("wide.def")}, rows, {}, {}, "", ""});
    EXPECT_EQ(batch.exit_code, 0) << batch.err;
    std::string expected;
    for (int r = 0; r < 1000; ++r) expected += "300.1\n";
    EXPECT_EQ(batch.out, expected);
    const ToolResult floated = RunTool(ToolCall{{"run", "--float", Path("wide.def")}, rows, {}, {}, "", ""});
    // The first 18 characters are exactly one line, 17 for the number and the line break, so this
    // checks the first row of the batch.
    EXPECT_EQ(floated.out.substr(0, 18), "300.1000061035156\n");
}

// A batch stops at the first row that overflows, after writing the rows
// before it, also when the rows run in blocks.
TEST_F(ToolTest, ABatchStopsAtTheRowThatOverflows) {
    std::string rows;
    for (int r = 0; r < 600; ++r) rows += r == 444 ? "1e300\n" : "1\n";
    const ToolResult result = RunTool(ToolCall{{"run", Path("huge.def")}, rows, {}, {}, "", ""});
    EXPECT_EQ(result.exit_code, 4);
    // Exactly the good rows before the failure are written: none is lost with the block it ran in,
    // and none after it appears.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 444);
    EXPECT_NE(result.err.find("standard input, line 445: an output is not a finite number"), std::string::npos)
        << result.err;
}

TEST_F(ToolTest, IoErrorsGiveTheSystemsReason) {
    // Four ways to produce output: a single run, info, the help text and a batch. The input "1,2"
    // matters only to the batch, which would otherwise have nothing to write.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"run", Path("sumdiff.def"), "1", "2"}, {"info", Path("sumdiff.def")},
          {"--help"}, {"run", Path("sumdiff.def")}}) {
        // Writing to /dev/full fails with "No space left on device", so a tool that did not check
        // its writes would end with status 0.
        const ToolResult result = RunTool(ToolCall{args, "1,2\n", {}, {}, "/dev/full", ""});
        SCOPED_TRACE(args.front());
        EXPECT_EQ(result.exit_code, 4);
        EXPECT_EQ(result.err, "korvid2: cannot write the output: No space left on device\n");
    }
    // Standard input that cannot be read, as batch input and as the network.
    struct ReadCase {
        std::vector<std::string> args;
        int exit_code;
    };
    // Standard input is the directory "/", which can be opened but not read. For a batch this is a
    // failure to read the input, status 4; with "-" it is the network that cannot be read, status
    // 1.
    for (const ReadCase& c : {ReadCase{{"run", Path("sumdiff.def")}, 4}, ReadCase{{"info", "-"}, 1}}) {
        SCOPED_TRACE(c.args.front());
        const ToolResult result = RunTool(ToolCall{c.args, "", {}, {}, "", "/"});
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.err, "korvid2: standard input: cannot be read: Is a directory\n");
    }
}

}  // namespace
}  // namespace tool_test
