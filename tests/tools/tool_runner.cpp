#include "tool_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tool_test {

namespace {

// A nameless temporary file, closed when the object goes.
struct TempFile {
    std::FILE* file = std::tmpfile();
    TempFile() {
        if (!file) throw std::runtime_error("tmpfile failed");
    }
    ~TempFile() { std::fclose(file); }
    int Fd() const { return fileno(file); }

    std::string ReadAll() const {
        std::string text;
        std::rewind(file);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
        return text;
    }
};

[[noreturn]] void ExecTool(const ToolCall& call) {
    for (const auto& [name, value] : call.env) setenv(name.c_str(), value.c_str(), 1);
    for (const std::string& name : call.unset_env) unsetenv(name.c_str());
    std::vector<char*> argv{const_cast<char*>(KORVID2_TOOL_PATH)};
    for (const std::string& arg : call.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(KORVID2_TOOL_PATH, argv.data());
    _exit(127);
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& args, const std::string& stdin_text) {
    return RunTool(ToolCall{args, stdin_text, {}, {}, {}});
}

ToolResult RunTool(const ToolCall& call) {
    TempFile in, out, err;
    std::fwrite(call.stdin_text.data(), 1, call.stdin_text.size(), in.file);
    std::fflush(in.file);
    std::rewind(in.file);
    std::fflush(nullptr);  // nothing buffered may be written twice after the fork

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(in.Fd(), STDIN_FILENO);
        const int out_fd = call.stdout_path.empty() ? out.Fd() : open(call.stdout_path.c_str(), O_WRONLY);
        if (out_fd < 0) _exit(126);
        dup2(out_fd, STDOUT_FILENO);
        dup2(err.Fd(), STDERR_FILENO);
        ExecTool(call);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");
    ToolResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = out.ReadAll();
    result.err = err.ReadAll();
    return result;
}

std::string SourceDir() { return VANTOR_SOURCE_DIR; }

}  // namespace tool_test
