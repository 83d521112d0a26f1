// SPDX-License-Identifier: MIT
// korvid2 draw FILE OUT.svg | OUT.dot | OUT.png
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "command_table.h"
#include "drawing.h"
#include "exit_codes.h"
#include "korvid2.h"
#include "korvid2/quote.h"
#include "network_source.h"
#include "output.h"
#include "replacing_file.h"
#include "report.h"

// Draws a network as SVG, DOT or PNG, with OUT's extension choosing which. RunDraw opens the
// replacement for OUT, loads FILE, turns it into a Drawing and renders that in memory, to be
// committed in one call at the end. For PNG the DOT text goes through PngFromDot, which runs
// Graphviz's dot as a child process joined by two pipes. CheckDraw must have accepted the
// invocation first, because RunDraw dereferences PictureOf's result untested.
extern char** environ;

namespace cli {

namespace {

enum class Picture { Svg, Dot, Png };

std::optional<Picture> PictureOf(std::string_view out) {
    const std::size_t dot = out.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string extension(out.substr(dot));
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (extension == ".svg") return Picture::Svg;
    if (extension == ".dot" || extension == ".gv") return Picture::Dot;
    if (extension == ".png") return Picture::Png;
    return std::nullopt;
}

std::string CheckDraw(const Invocation& invocation) {
    const std::string& out = invocation.operands[1];
    if (!PictureOf(out)) {
        return "cannot tell the format of " + korvid2::Quote(out) + ": OUT must end in .svg, .dot or .png";
    }
    return {};
}

// Writes all of `text` to `fd`; false when a write fails.
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        // A pipe may take only part of the text: if 65536 of 100000 bytes go out, the loop comes
        // round with the remaining 34464. A write that a signal interrupted is repeated, and a
        // result of 0 counts as failure so that the loop cannot spin.
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// The PNG that Graphviz's dot makes of `dot_text`, through two pipes (dot
// reads the whole graph before it writes, so writing all first is safe);
// nothing after a complaint.
std::optional<std::string> PngFromDot(const std::string& dot_text) {
    int to_dot[2], from_dot[2];
    // Close-on-exec keeps the pipe's original descriptors out of dot; if dot inherited to_dot[1],
    // its input would never end.
    if (::pipe2(to_dot, O_CLOEXEC) != 0) return Complain(WithReason("cannot run dot", errno)), std::nullopt;
    if (::pipe2(from_dot, O_CLOEXEC) != 0) {
        // close may overwrite errno, so it is saved first.
        const int error = errno;
        ::close(to_dot[0]), ::close(to_dot[1]);
        return Complain(WithReason("cannot run dot", error)), std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_dot[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_dot[1], STDOUT_FILENO);
    char program[] = "dot", format[] = "-Tpng";
    char* argv[] = {program, format, nullptr};
    pid_t child = 0;
    // posix_spawnp looks dot up in PATH and returns the error number itself, so spawned is tested
    // and errno is not.
    const int spawned = ::posix_spawnp(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_dot[0]);
    ::close(from_dot[1]);
    if (spawned != 0) {
        ::close(to_dot[1]), ::close(from_dot[0]);
        if (spawned == ENOENT) {
            Complain("a .png is drawn by Graphviz's dot, which is not installed (apt-get install graphviz); "
                     ".svg and .dot need nothing more");
        } else {
            Complain(WithReason("cannot run dot", spawned));
        }
        return std::nullopt;
    }
    // A dot that ends early must not end the tool with SIGPIPE.
    struct sigaction ignore {}, previous{};
    // While SIGPIPE is ignored, writing to a dot that has gone fails with EPIPE and WriteAll
    // returns false. This comes after the spawn because an ignored signal stays ignored across
    // exec, and dot would inherit it.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    // A failed send is only remembered, so that the other pipe is still drained and the child
    // still waited for.
    const bool sent = WriteAll(to_dot[1], dot_text);
    ::close(to_dot[1]);
    ::sigaction(SIGPIPE, &previous, nullptr);
    std::string png;
    char chunk[1 << 16];
    // End of file arrives only once no write end is open, which is why the parent closed its own
    // from_dot[1] after the spawn.
    for (;;) {
        const ssize_t got = ::read(from_dot[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        png.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(from_dot[0]);
    int status = 0;
    // Waiting comes after reading, because a dot blocked on a full pipe would never exit.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // WIFEXITED is tested before WEXITSTATUS, which means something only for a child that exited
    // rather than being killed by a signal. An exit status of 0 with no bytes also counts as
    // failure.
    if (!sent || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || png.empty()) {
        Complain("Graphviz's dot could not draw the network (see its message above)");
        return std::nullopt;
    }
    return png;
}

int RunDraw(const Invocation& invocation) {
    const std::string& out = invocation.operands[1];
    std::int16_t code = 0;
    const std::optional<std::string> path = HostPathOf(out, code);
    if (!path) {
        Complain(ShownName(out) + ": " + korvid2_message(code));
        return kExitOutputError;
    }
    ReplacingFile replacing(*path);
    if (replacing.Error() != 0) {
        Complain(WithReason("cannot write " + ShownName(out), replacing.Error()));
        return kExitOutputError;
    }
    const korvid2::ReadResult read = LoadNetwork(invocation.File());
    if (!read) {
        Complain(ErrorText(invocation.File(), read.Error()));
        return kExitNetworkError;
    }
    const Drawing drawing = DrawingOf(ShownName(invocation.File()), read.Value());
    std::string bytes;
    switch (*PictureOf(out)) {
        case Picture::Svg: bytes = SvgText(drawing); break;
        case Picture::Dot: bytes = DotText(drawing); break;
        case Picture::Png: {
            std::optional<std::string> png = PngFromDot(DotText(drawing));
            // PngFromDot has already complained when it returns nothing.
            if (!png) return kExitOutputError;
            bytes = std::move(*png);
            break;
        }
    }
    // The returns above skip Commit, so a failed load or PNG run never hands bytes to the
    // replacement.
    if (const int error = replacing.Commit(bytes); error != 0) {
        Complain(WithReason("cannot write " + ShownName(out), error));
        return kExitOutputError;
    }
    return FinishOutput();
}

}  // namespace

extern const CommandSpec kDrawCommand{
    .name = "draw",
    .synopsis = "draw FILE OUT",
    .summary = "draw the network in FILE: its layers as boxes, in OUT (.svg, .dot, .png)",
    .description = R"(Draw the network in FILE as a column of boxes, from the inputs through
each layer to the outputs: sizes, activations, scaling and names, with
an arrow from each box whose values a layer reads or adds (dashed where
it passes over boxes, marked + where the values are added).
The format is taken from OUT's extension:
  .svg   an SVG picture, laid out by the tool itself
  .dot   the graph in Graphviz's DOT language, for dot or other tools
  .png   a PNG picture, drawn by Graphviz's dot (package graphviz)
OUT is replaced only once all of it is written. FILE may be "-" for
standard input.
)",
    .options = {},
    .min_operands = 2,
    .max_operands = 2,
    .check = &CheckDraw,
    .run = &RunDraw,
};

}  // namespace cli
