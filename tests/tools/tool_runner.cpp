// SPDX-License-Identifier: MIT
#include "tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tool_test {

namespace {

// A nameless temporary file, closed when the object goes.
struct TempFile {
    // The member initializer runs before the constructor body, so the check there already sees
    // what tmpfile returned.
    std::FILE* file = std::tmpfile();
    TempFile() {
        if (!file) throw std::runtime_error("tmpfile failed");
    }
    ~TempFile() { std::fclose(file); }
    int Fd() const { return fileno(file); }

    // The rewind is needed because the child writes through a duplicate of this descriptor and
    // shares its offset, which is left at the end of the output.
    std::string ReadAll() const {
        std::string text;
        std::rewind(file);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
        return text;
    }
};

// Runs in the forked child, so the environment changes never reach the test process. Removals come
// after additions: a name in both lists ends up unset. If execv returns, it has failed, and _exit
// leaves with 127 without flushing stdio buffers copied from the parent.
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
    return RunTool(ToolCall{args, stdin_text, {}, {}, {}, {}});
}

// Files rather than pipes carry the output, so the child cannot block on a full pipe while the
// parent sits in waitpid.
ToolResult RunTool(const ToolCall& call) {
    TempFile in, out, err;
    std::fwrite(call.stdin_text.data(), 1, call.stdin_text.size(), in.file);
    // The child reads the descriptor, not this FILE, so the text must be flushed out and the
    // shared offset put back to 0 before the fork.
    std::fflush(in.file);
    std::rewind(in.file);
    std::fflush(nullptr);  // nothing buffered may be written twice after the fork

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int in_fd = call.stdin_path.empty() ? in.Fd() : open(call.stdin_path.c_str(), O_RDONLY);
        if (in_fd < 0) _exit(126);
        dup2(in_fd, STDIN_FILENO);
        // Without O_CREAT the path must already exist. Exit code 126 marks a failed redirection,
        // apart from 127 for a failed exec.
        const int out_fd = call.stdout_path.empty() ? out.Fd() : open(call.stdout_path.c_str(), O_WRONLY);
        if (out_fd < 0) _exit(126);
        dup2(out_fd, STDOUT_FILENO);
        dup2(err.Fd(), STDERR_FILENO);
        ExecTool(call);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");
    ToolResult result;
    // An exit with status 4 gives exit_code 4 and signal 0; death by SIGKILL gives -1 and 9.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = out.ReadAll();
    result.err = err.ReadAll();
    return result;
}

std::string SourceDir() { return VANTOR_SOURCE_DIR; }

namespace {

std::string ReadAllOf(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    return text;
}

}  // namespace

// Tries the steps the constructor and its child need, stopping at the first that fails. Each
// reason is built before the close below, which could change errno.
std::string RunningTool::TerminalUnavailable() {
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0) return std::string("posix_openpt: ") + std::strerror(errno);
    std::string reason;
    if (::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
        reason = std::string("grantpt/unlockpt: ") + std::strerror(errno);
    } else if (const char* name = ::ptsname(terminal); name == nullptr) {
        reason = std::string("ptsname: ") + std::strerror(errno);
    } else if (const int side = ::open(name, O_RDWR | O_NOCTTY); side < 0) {
        reason = std::string("opening ") + name + ": " + std::strerror(errno);
    } else {
        ::close(side);
    }
    ::close(terminal);
    return reason;
}

RunningTool::RunningTool(const std::vector<std::string>& args, bool stderr_on_terminal) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    std::string terminal_name;
    if (stderr_on_terminal) {
        terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        // Copied into a string before the fork, since ptsname returns a pointer to storage that a
        // later call may overwrite.
        terminal_name = ::ptsname(terminal_);
    }
    std::fflush(nullptr);
    child_ = fork();
    if (child_ < 0) throw std::runtime_error("fork failed");
    if (child_ == 0) {
        // The child then drops its own copy of the write end; holding it, the tool would never see
        // end of input.
        dup2(pipe_fds[0], STDIN_FILENO);
        ::close(pipe_fds[1]);
        dup2(fileno(out_), STDOUT_FILENO);
        const int err_fd = stderr_on_terminal ? ::open(terminal_name.c_str(), O_RDWR | O_NOCTTY) : fileno(err_);
        if (err_fd < 0) _exit(126);
        dup2(err_fd, STDERR_FILENO);
        ExecTool(ToolCall{args, "", {}, {}, "", ""});
    }
    ::close(pipe_fds[0]);
    input_ = pipe_fds[1];
}

// A positive child_ means Wait has not reaped the tool yet. Killing it first keeps the wait inside
// Finish from hanging.
RunningTool::~RunningTool() {
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        Finish();
    }
    if (terminal_ >= 0) ::close(terminal_);
    std::fclose(out_);
    std::fclose(err_);
}

// A partial write counts as a failure too, as does writing after CloseInput.
void RunningTool::Write(const std::string& text) {
    if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("writing the tool's input failed");
    }
}

// Resetting to -1 makes a second call harmless, so Finish may follow an explicit CloseInput.
void RunningTool::CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

bool RunningTool::WaitUntilReadingInput() {
    // The first fields of /proc/PID/syscall are the call a blocked process
    // is in and its first argument: read(2) is 0 on this machine, fd 0 is 0x0.
    const std::string path = "/proc/" + std::to_string(child_) + "/syscall";
    // 1000 tries 10 ms apart give the 10 seconds. A process that is not blocked shows just
    // "running", so the second field fails to read and the loop goes on.
    for (int i = 0; i < 1000; ++i) {
        std::ifstream file(path);
        std::string call, fd;
        if (file >> call >> fd && call == "0" && fd == "0x0") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Appends at most one chunk; a timeout or a failed read leaves shown_ unchanged.
void RunningTool::ReadTerminal(int timeout_ms) {
    pollfd ready{terminal_, POLLIN, 0};
    if (::poll(&ready, 1, timeout_ms) <= 0) return;
    char buffer[4096];
    const ssize_t got = ::read(terminal_, buffer, sizeof buffer);
    if (got > 0) shown_.append(buffer, static_cast<std::size_t>(got));
}

// Searches all the text gathered so far, so a part split across two reads is still found. On
// timeout it returns without the part, which the caller has to check.
std::string RunningTool::TerminalUntil(const std::string& part) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown_.find(part) == std::string::npos && std::chrono::steady_clock::now() < deadline) ReadTerminal(100);
    return shown_;
}

// Must come before Wait, which resets child_ to -1.
void RunningTool::Signal(int signal) { ::kill(child_, signal); }

ToolResult RunningTool::Finish() {
    CloseInput();
    return Wait();
}

// Leaves the input open, so it suits a tool that ends by itself or by a signal; one that reads to
// end of input needs Finish.
ToolResult RunningTool::Wait() {
    int status = 0;
    if (::waitpid(child_, &status, 0) != child_) throw std::runtime_error("waitpid failed");
    // Marks the child as reaped, so the destructor does not signal a pid the system may have
    // reused.
    child_ = -1;
    ToolResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = ReadAllOf(out_);
    if (terminal_ >= 0) {
        // Drains what the terminal still holds. The starting value cannot equal a real size, so at
        // least one read happens; with 10 bytes shown and 5 more arriving, the sizes 10 and 15
        // differ, and the next pass, adding nothing within 50 ms, ends the loop.
        for (std::size_t before = ~std::size_t{0}; before != shown_.size();) {
            before = shown_.size();
            ReadTerminal(50);
        }
        result.err = shown_;
    } else {
        result.err = ReadAllOf(err_);
    }
    return result;
}

}  // namespace tool_test
