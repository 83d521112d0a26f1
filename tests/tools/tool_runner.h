// SPDX-License-Identifier: MIT
// Runs the korvid2 executable as a child process: arguments, standard input
// and extra environment in; exit status, stdout and stderr out.
#pragma once

#include <sys/types.h>

#include <cstdio>

#include <string>
#include <utility>
#include <vector>

namespace tool_test {

struct ToolResult {
    int exit_code = -1;  // -1 when the child did not exit normally
    int signal = 0;      // the signal that ended the child, if one did
    std::string out;
    std::string err;
};

struct ToolCall {
    std::vector<std::string> args;
    std::string stdin_text;
    // Added to (or replacing in) the test's own environment.
    std::vector<std::pair<std::string, std::string>> env;
    // Removed from the environment.
    std::vector<std::string> unset_env;
    // Where stdout goes instead of being captured, such as "/dev/full".
    std::string stdout_path;
    // Where stdin comes from instead of stdin_text, such as "/".
    std::string stdin_path;
};

ToolResult RunTool(const ToolCall& call);
ToolResult RunTool(const std::vector<std::string>& args, const std::string& stdin_text = {});

// A run of the tool in the background whose standard input is a pipe the
// test writes to; stdout is captured, stderr captured or a terminal.
class RunningTool {
public:
    // Why no pseudo-terminal can be opened here (empty when one can), for
    // tests that need one for the tool's standard error to skip.
    static std::string TerminalUnavailable();

    RunningTool(const std::vector<std::string>& args, bool stderr_on_terminal);
    ~RunningTool();
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    void Write(const std::string& text);
    void CloseInput();
    // Waits (up to 10 s) until the tool is blocked reading its standard
    // input; false if it never was.
    bool WaitUntilReadingInput();
    // Reads what the terminal shows until it holds `part` (up to 10 s);
    // returns everything it showed so far.
    std::string TerminalUntil(const std::string& part);
    void Signal(int signal);
    // Waits for the exit and gathers the output; with a terminal, `err` is
    // all the terminal showed.
    ToolResult Wait();
    // Closes the input, then Wait().
    ToolResult Finish();

private:
    void ReadTerminal(int timeout_ms);

    pid_t child_ = -1;
    int input_ = -1;
    int terminal_ = -1;
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
    std::string shown_;
};

// The source tree's root, for sample files and docs.
std::string SourceDir();

}  // namespace tool_test
