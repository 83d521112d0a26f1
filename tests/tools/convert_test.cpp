// SPDX-License-Identifier: MIT
// korvid2 convert end to end: what it writes opens and runs as what it
// read, it picks the format from OUT's name, and a failure, a refusal or a
// signal leaves OUT as it was.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace tool_test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kDiabetesRow = {"59", "2", "32.1", "101", "157", "93.2", "38", "4", "4.8598", "87"};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "korvid2-convert-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // The names in the test's directory, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string Run(const std::string& file) {
        std::vector<std::string> args = {"run", file};
        args.insert(args.end(), kDiabetesRow.begin(), kDiabetesRow.end());
        const ToolResult result = RunTool(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out;
    }

    fs::path dir_;
};

struct Conversion {
    const char* from;    // a shipped sample, by its DOS name
    const char* to;      // the name written in the test's directory
    const char* begins;  // what the written file starts with
};

// Each sample's outputs, printed in full, are the same after conversion
// (and after converting back where the format allows).
TEST_F(ConvertTest, WhatItWritesRunsAsWhatItRead) {
    const Conversion cases[] = {
        {"c:\\temp\\tvantor\\netfile10.net", "fann.def", "KORVID2-DEF 2\n"},
        {"c:\\temp\\tvantor\\netfile2.def", "plain.def", "KORVID2-DEF 1\n"},
        {"c:\\temp\\tvantor\\netfile2.def", "plain.ONNX", "\x08"},
        {"c:\\temp\\tvantor\\netfile9.onnx", "onnx.def", "KORVID2-DEF "},
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.to);
        const ToolResult convert = RunTool({"convert", c.from, Path(c.to)});
        ASSERT_EQ(convert.exit_code, 0) << convert.err;
        EXPECT_EQ(convert.out, "");
        EXPECT_TRUE(ReadFile(Path(c.to)).starts_with(c.begins));
        EXPECT_EQ(Run(Path(c.to)), Run(c.from));
    }
    // And back again: .def to ONNX to .def, the same bytes.
    ASSERT_EQ(RunTool({"convert", Path("plain.ONNX"), Path("again.def")}).exit_code, 0);
    EXPECT_EQ(Run(Path("again.def")), Run(Path("plain.def")));
}

TEST_F(ConvertTest, RefusesWhatItCannotDoAndLeavesOutAlone) {
    struct Refusal {
        std::vector<std::string> args;
        int exit_code;
        std::string err_part;
    };
    std::ofstream(Path("bad.net")) << "FANN_FIX_2.0\ndecimal_point=14\n";
    std::ofstream(Path("leaky.def")) << "KORVID2-DEF 2\ninputs 1\nlayer 1 leaky_relu 0.1\n weights 1\n biases 0\nend\n";
    const std::string kept = "KORVID2-DEF 1\ninputs 1\nlayer 1 linear\n weights 1\n biases 0\nend\n";
    const Refusal cases[] = {
        {{"convert", "c:\\temp\\tvantor\\netfile2.def", Path("out.txt")}, 2, "OUT must end in .def or .onnx"},
        {{"convert", "--float", "c:\\temp\\tvantor\\netfile2.def", Path("out.def")}, 2, "--float is for an .onnx OUT"},
        {{"convert", "c:\\temp\\tvantor\\netfile2.def"}, 2, ""},
        {{"convert", Path("bad.net"), Path("out.def")}, 1, "bad.net:1:1: \"FANN_FIX_2.0\" is a fixed-point network"},
        {{"convert", Path("leaky.def"), Path("out.onnx")}, 1, "as floats, which do not hold them exactly"},
        {{"convert", "c:\\temp\\tvantor\\netfile2.def", Path("missing/out.def")}, 4, "cannot write"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::ofstream(Path("out.def")) << kept;
        const ToolResult result = RunTool(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_NE(result.err.find(c.err_part), std::string::npos) << result.err;
        EXPECT_EQ(ReadFile(Path("out.def")), kept);
        EXPECT_FALSE(fs::exists(Path("out.txt")));
        EXPECT_FALSE(fs::exists(Path("out.onnx")));
    }
    // Nothing but OUT itself is left in the directory (no temporary file).
    EXPECT_EQ(Names(), (std::vector<std::string>{"bad.net", "leaky.def", "out.def"}));
}

// A FANN network (shortcut layers, FANN's functions, steepness) is written
// as ONNX; the runtime's tests run such files in ONNX Runtime.
TEST_F(ConvertTest, WritesFannNetworksAsOnnx) {
    const ToolResult convert = RunTool({"convert", "c:\\temp\\tvantor\\netfile10.net", Path("fann.onnx")});
    ASSERT_EQ(convert.exit_code, 0) << convert.err;
    EXPECT_EQ(convert.out, "");
    EXPECT_TRUE(ReadFile(Path("fann.onnx")).starts_with("\x08"));
}

const std::string kKept = "KORVID2-DEF 1\ninputs 1\nlayer 1 linear\n weights 1\n biases 0\nend\n";
const char* const kSample = "c:\\temp\\tvantor\\netfile2.def";

// OUT that is a symbolic link is written through: the file at the end of
// the links is replaced (or made), and the links stay as they were.
TEST_F(ConvertTest, WritesThroughSymbolicLinks) {
    struct Links {
        const char* label;
        std::vector<std::pair<std::string, std::string>> links;  // link, what it holds
        std::string target;                                      // the file written
        bool target_exists;
    };
    fs::create_directory(dir_ / "sub");
    const Links cases[] = {
        {"relative", {{"out.def", "real.def"}}, "real.def", true},
        {"absolute, another directory", {{"out.def", Path("sub/real.def")}}, "sub/real.def", true},
        {"relative to the link's own directory", {{"sub/out.def", "real.def"}}, "sub/real.def", true},
        {"a chain of two", {{"out.def", "middle.def"}, {"middle.def", "sub/real.def"}}, "sub/real.def", true},
        {"to a file not made yet", {{"out.def", "sub/new.def"}}, "sub/new.def", false},
    };
    for (const Links& c : cases) {
        SCOPED_TRACE(c.label);
        for (const auto& [link, to] : c.links) fs::create_symlink(to, dir_ / link);
        if (c.target_exists) std::ofstream(Path(c.target)) << kKept;
        const std::string out = Path(c.links.front().first);
        const ToolResult result = RunTool({"convert", kSample, out});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        for (const auto& [link, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
            EXPECT_EQ(fs::read_symlink(dir_ / link), to) << link;
        }
        EXPECT_TRUE(ReadFile(Path(c.target)).starts_with("KORVID2-DEF 1\n"));
        EXPECT_EQ(Run(out), Run(kSample));
        for (const auto& [link, to] : c.links) fs::remove(dir_ / link);
        fs::remove(Path(c.target));
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"sub"});
    EXPECT_TRUE(fs::is_empty(dir_ / "sub"));
}

TEST_F(ConvertTest, RefusesALinkThatLeadsNowhere) {
    fs::create_symlink("loop.def", dir_ / "loop.def");
    const ToolResult result = RunTool({"convert", kSample, Path("loop.def")});
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_NE(result.err.find("Too many levels of symbolic links"), std::string::npos) << result.err;
    EXPECT_EQ(Names(), std::vector<std::string>{"loop.def"});
}

// A file its user may not write is refused, whoever runs the tool (root
// too: the system would let root write it, but its mode says nobody
// should); a file that may be written is replaced and keeps its mode.
TEST_F(ConvertTest, KeepsWhatOutsModeSays) {
    struct ModeCase {
        mode_t mode;
        bool replaced;
    };
    for (const ModeCase& c : {ModeCase{0444, false}, ModeCase{0400, false}, ModeCase{0600, true},
                              ModeCase{0640, true}, ModeCase{0664, true}}) {
        SCOPED_TRACE(c.mode);
        const std::string out = Path("out.def");
        std::ofstream(out) << kKept;
        ASSERT_EQ(::chmod(out.c_str(), c.mode), 0);
        const ToolResult result = RunTool({"convert", kSample, out});
        if (c.replaced) {
            EXPECT_EQ(result.exit_code, 0) << result.err;
            EXPECT_NE(ReadFile(out), kKept);
        } else {
            EXPECT_EQ(result.exit_code, 4);
            EXPECT_NE(result.err.find("cannot write"), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
            EXPECT_EQ(ReadFile(out), kKept);
        }
        struct stat status {};
        ASSERT_EQ(::stat(out.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, c.mode);
        EXPECT_EQ(Names(), std::vector<std::string>{"out.def"});
        fs::remove(out);
    }
}

// A signal while the new file is being made (here: while the network is
// still coming on standard input, the temporary file already beside OUT)
// ends the tool by that signal, removes the temporary file and leaves OUT
// as it was. SIGKILL cannot be caught: OUT is still whole, the temporary
// file stays.
TEST_F(ConvertTest, ASignalLeavesOutWholeAndRemovesTheTemporaryFile) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        std::ofstream(Path("out.def")) << kKept;
        RunningTool tool({"convert", "-", Path("out.def")}, false);
        tool.Write("KORVID2-DEF 1\ninputs 1\n");
        ASSERT_TRUE(tool.WaitUntilReadingInput());
        const std::vector<std::string> during = Names();
        ASSERT_EQ(during.size(), 2u) << "no temporary file beside OUT";
        EXPECT_TRUE(during[1].starts_with("out.def.")) << during[1];
        tool.Signal(signal);
        const ToolResult result = tool.Wait();
        EXPECT_EQ(result.signal, signal);
        EXPECT_EQ(ReadFile(Path("out.def")), kKept);
        EXPECT_EQ(Names(), signal == SIGKILL ? during : std::vector<std::string>{"out.def"});
        for (const std::string& name : Names()) fs::remove(dir_ / name);
    }
}

TEST_F(ConvertTest, ReplacesAnExistingOutWholeAndReadsStandardInput) {
    std::ofstream(Path("net.def")) << "KORVID2-DEF 1\ninputs 1\nlayer 1 linear\n weights 1\n biases 0\nend\n";
    const ToolResult result =
        RunTool(ToolCall{{"convert", "-", Path("net.def")},
                         "KORVID2-DEF 2\ninputs 1\nlayer 1 clip -1 1\n weights 2\n biases 0\nend\n",
                         {},
                         {},
                         "",
                         ""});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(ReadFile(Path("net.def")),
              "KORVID2-DEF 2\ninputs 1\nlayer 1 clip -1 1\n  weights\n    2\n  biases\n    0\nend\n");
    EXPECT_EQ(RunTool({"run", Path("net.def"), "0.25"}).out, "0.5\n");
    EXPECT_EQ(RunTool({"run", Path("net.def"), "3"}).out, "1\n");
}

}  // namespace
}  // namespace tool_test
