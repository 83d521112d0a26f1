// SPDX-License-Identifier: MIT
#include "child_process.h"

#include <doublefann.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <korvid2.h>

#include "cpu_time.h"

// Holds both ends of a measurement made in separate processes: RunChildren spawns this program
// again, and the jobs above it run inside those children. One start pipe is shared by the children
// as standard input, and each child has an output pipe of its own. A child prints "ready", waits
// for one byte, measures, and prints one line of numbers. The parent collects the ready lines
// before it sends the start bytes, so the measurements overlap. One failed child discards the
// whole set.
extern char** environ;

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Repeats every 100 slots from -0.5 to 0.49: slot 0 gives -0.5, slot 50 gives 0 and slot 100 gives
// -0.5 again.
double InputOf(std::size_t i) { return 0.01 * static_cast<double>(i % 100) - 0.5; }

int FireOurs(const std::filesystem::path& file, double seconds) {
    int16_t number = 0, inputs = 0, outputs = 0;
    if (OPENNET(file.c_str(), &number, &inputs, &outputs) != KORVID2_OK) return 2;
    double in[KORVID2_SLOTS], out[KORVID2_SLOTS];
    for (std::size_t i = 0; i < KORVID2_SLOTS; ++i) in[i] = InputOf(i);
    bool ok = true;
    // Three untimed firings before the ready line keep first-use costs out of the measurement.
    for (int k = 0; k < 3; ++k) ok = ok && FIRENET(&number, in, out) == KORVID2_OK;
    // The call stands before "&& ok" so that it still runs after a failure; the other order would
    // time an empty loop.
    const ChildResult r = Loop(seconds, [&] { ok = FIRENET(&number, in, out) == KORVID2_OK && ok; });
    CLOSENET(&number);
    if (!ok) return 3;
    Print(r);
    return 0;
}

int FireFann(const std::filesystem::path& file, double seconds) {
    fann* ann = fann_create_from_file(file.c_str());
    if (ann == nullptr) return 2;
    std::vector<double> in(fann_get_num_input(ann));
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = InputOf(i);
    for (int k = 0; k < 3; ++k) fann_run(ann, in.data());
    const ChildResult r = Loop(seconds, [&] { benchmark::DoNotOptimize(fann_run(ann, in.data())); });
    fann_destroy(ann);
    Print(r);
    return 0;
}

// The lambda gathers failures in ok, so one bad call in any cycle makes the job return 3 without
// printing a result.
int CycleOurs(const std::filesystem::path& file, double seconds) {
    double in[KORVID2_SLOTS], out[KORVID2_SLOTS];
    for (std::size_t i = 0; i < KORVID2_SLOTS; ++i) in[i] = InputOf(i);
    bool ok = true;
    auto cycle = [&] {
        int16_t number = 0, inputs = 0, outputs = 0;
        ok = OPENNET(file.c_str(), &number, &inputs, &outputs) == KORVID2_OK && ok;
        ok = FIRENET(&number, in, out) == KORVID2_OK && ok;
        ok = CLOSENET(&number) == KORVID2_OK && ok;
    };
    cycle();  // the first reads the file (and, with the cache on, keeps its network)
    const ChildResult r = Loop(seconds, cycle);
    if (!ok) return 3;
    Print(r);
    return 0;
}

int OpenMemory(const std::filesystem::path& file) {
    // The handshake comes before PeakMemory so that its buffers already count in the baseline.
    if (!WaitForStart()) return 2;
    PeakMemory memory;
    int16_t number = 0, inputs = 0, outputs = 0;
    const Clock::time_point start = Clock::now();
    const int16_t code = OPENNET(file.c_str(), &number, &inputs, &outputs);
    // Taken before Stop(), whose wait for the sampler thread would otherwise be timed too.
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double peak = memory.Stop();
    // Measured while the network is still open, so this is what an open network keeps; closing
    // comes after.
    const double after = AnonymousBytes() - memory.Before();
    if (code != KORVID2_OK) return 3;
    CLOSENET(&number);
    // One iteration, with CPU time left at 0 because this job does not measure it.
    Print({1, wall, 0, {peak, after}});
    return 0;
}

}  // namespace

bool WaitForStart() {
    std::printf("ready\n");
    // A pipe is fully buffered, so without the flush the parent would wait for a line that never
    // leaves this process.
    std::fflush(stdout);
    char go = 0;
    return read(STDIN_FILENO, &go, 1) == 1;
}

void Print(const ChildResult& r) {
    // 17 significant digits bring a double back exactly when the parent parses the line.
    std::printf("%.17g %.17g %.17g", r.iterations, r.wall_seconds, r.cpu_seconds);
    for (double x : r.extra) std::printf(" %.17g", x);
    std::printf("\n");
    std::fflush(stdout);
}

double AnonymousBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The kernel gives the figure in kB: "RssAnon: 2048 kB" yields 2048 * 1024 = 2097152, as
        // stod skips the blanks and stops at the unit.
        if (line.rfind("RssAnon:", 0) == 0) return 1024.0 * std::stod(line.substr(8));
    }
    return 0;
}

// The baseline is read before the sampler starts, so the thread's own memory counts as growth.
PeakMemory::PeakMemory() : before_(AnonymousBytes()) {
    sampler_ = std::thread([this] {
        while (!done_.load()) {
            const double now = AnonymousBytes();
            if (now > peak_.load()) peak_ = now;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
}

PeakMemory::~PeakMemory() {
    done_ = true;
    // Needed when Stop() was not called: destroying a joinable std::thread ends the program.
    if (sampler_.joinable()) sampler_.join();
}

// Takes one last reading itself, since memory may have grown after the latest sample. Call it
// once; a second join would throw.
double PeakMemory::Stop() {
    const double after = AnonymousBytes();
    done_ = true;
    sampler_.join();
    return std::max(peak_.load(), after) - before_;
}

int RunChildJob(const std::string& job, const std::filesystem::path& file, double seconds) {
    if (job == "fire-ours") return FireOurs(file, seconds);
    if (job == "fire-fann") return FireFann(file, seconds);
    if (job == "cycle-ours") return CycleOurs(file, seconds);
    if (job == "open-memory") return OpenMemory(file);
    std::cerr << "network_bench: unknown child job " << job << "\n";
    return 1;
}

std::optional<std::vector<ChildResult>> RunChildren(int count, const std::string& job,
                                                    const std::filesystem::path& file, double seconds,
                                                    const std::vector<std::string>& environment) {
    // The environment: ours, with the entries given set or removed.
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
    for (const std::string& setting : environment) {
        // The name keeps its "=", so setting KORVID2_THREADS=4 cannot remove a variable whose name
        // merely begins the same way.
        const std::string name = setting.substr(0, setting.find('=') + 1);
        std::erase_if(entries, [&](const std::string& entry) { return entry.rfind(name, 0) == 0; });
        if (setting.size() > name.size()) entries.push_back(setting);
    }
    // These pointers lead into the strings of entries, which must not change until the last spawn.
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", child = "--child", seconds_text = std::to_string(seconds);
    std::string file_text = file.string(), job_text = job;
    char* argv[] = {self.data(), child.data(), job_text.data(), file_text.data(), seconds_text.data(), nullptr};

    int start[2];
    if (pipe(start) != 0) return std::nullopt;
    struct Child {
        pid_t pid = -1;
        int output = -1;
    };
    std::vector<Child> children;
    bool spawned = true;
    for (int k = 0; k < count && spawned; ++k) {
        int output[2];
        if (pipe(output) != 0) break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, start[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        // A child holding its own copy of the write end would never see end of file on its
        // standard input.
        posix_spawn_file_actions_addclose(&actions, start[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        pid_t pid = -1;
        spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // Closed before the next spawn, so no later child inherits it and this child's exit ends
        // the stream.
        close(output[1]);
        if (spawned) children.push_back({pid, output[0]});
        else close(output[0]);
    }
    close(start[0]);
    // Every child says "ready" once it has opened its network; then all start.
    std::vector<std::string> texts(children.size());
    // Reads byte by byte to leave whatever follows the ready line in the pipe. A child that dies
    // early ends its loop by end of file.
    for (std::size_t k = 0; k < children.size(); ++k) {
        char c = 0;
        while (texts[k].find("ready\n") == std::string::npos && read(children[k].output, &c, 1) == 1) texts[k] += c;
    }
    // Each child takes one byte from the shared pipe, so three children need three writes.
    for (std::size_t k = 0; k < children.size(); ++k) {
        if (write(start[1], "g", 1) != 1) spawned = false;
    }
    close(start[1]);
    std::vector<ChildResult> results;
    bool ok = spawned && static_cast<int>(children.size()) == count;
    for (std::size_t k = 0; k < children.size(); ++k) {
        const Child& c = children[k];
        std::string text;
        char buffer[256];
        // Drained to end of file before waitpid, so a child cannot block on a full pipe while the
        // parent waits for its exit.
        for (ssize_t got; (got = read(c.output, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
        close(c.output);
        int status = 0;
        waitpid(c.pid, &status, 0);
        ChildResult r;
        std::istringstream line(text);
        line >> r.iterations >> r.wall_seconds >> r.cpu_seconds;
        for (double x; line >> x;) r.extra.push_back(x);
        // Output that does not parse leaves iterations at 0 and so counts as a failure, as does a
        // loop that got no start byte.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || r.iterations <= 0) ok = false;
        results.push_back(r);
    }
    if (!ok) return std::nullopt;
    return results;
}

}  // namespace bench
