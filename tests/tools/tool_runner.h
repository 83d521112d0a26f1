// Runs the korvid2 executable as a child process: arguments, standard input
// and extra environment in; exit status, stdout and stderr out.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tool_test {

struct ToolResult {
    int exit_code = -1;  // -1 when the child did not exit normally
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
};

ToolResult RunTool(const ToolCall& call);
ToolResult RunTool(const std::vector<std::string>& args, const std::string& stdin_text = {});

// The source tree's root, for sample files and docs.
std::string SourceDir();

}  // namespace tool_test
