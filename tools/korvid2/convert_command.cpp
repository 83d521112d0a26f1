// SPDX-License-Identifier: MIT
// korvid2 convert [--float] IN OUT
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "command_table.h"
#include "exit_codes.h"
#include "korvid2.h"
#include "korvid2/def_writer.h"
#include "korvid2/onnx_writer.h"
#include "korvid2/quote.h"
#include "network_source.h"
#include "output.h"
#include "report.h"

namespace cli {

namespace {

// Converts a network file in memory and then swaps the result into place. RunConvert loads IN,
// builds the complete output as a byte string, maps OUT to a host path and passes both to
// WriteReplacing, so a failure in reading or converting leaves OUT untouched. CheckConvert holds
// the rules on OUT and --float, and RunConvert depends on it having accepted the invocation.
enum class Target { Def, Onnx };

// The output format, from OUT's extension (in any case).
std::optional<Target> TargetOf(std::string_view out) {
    // The last dot of the whole name counts: "net.v2.onnx" gives ".onnx", while "dir.d/net" gives
    // ".d/net", which matches no format.
    const std::size_t dot = out.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string extension(out.substr(dot));
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (extension == ".def") return Target::Def;
    if (extension == ".onnx") return Target::Onnx;
    return std::nullopt;
}

// An empty result means the invocation is acceptable. Reading operands[1] needs both operands,
// which min_operands below demands.
std::string CheckConvert(const Invocation& invocation) {
    const std::string& out = invocation.operands[1];
    const std::optional<Target> target = TargetOf(out);
    if (!target) return "cannot tell the format of " + korvid2::Quote(out) + ": OUT must end in .def or .onnx";
    if (invocation.Has("--float") && *target != Target::Onnx) return "--float is for an .onnx OUT";
    return {};
}

// OUT as OPENNET would map it (a DOS name or a host path).
std::optional<std::string> HostPath(const std::string& name, std::int16_t& code) {
    // Asks twice: the first call has no buffer and is expected to fail with "too small" while
    // storing the needed size, the second fills a buffer of that size.
    std::size_t size = 0;
    code = korvid2_host_path(name.c_str(), nullptr, &size);
    if (code != KORVID2_E_BUFFER_TOO_SMALL) {
        // Success without a buffer makes no sense here, so it becomes an internal error; a missing
        // path never comes with KORVID2_OK.
        if (code == KORVID2_OK) code = KORVID2_E_INTERNAL;
        return std::nullopt;
    }
    std::string path(size, '\0');
    code = korvid2_host_path(name.c_str(), path.data(), &size);
    if (code != KORVID2_OK) return std::nullopt;
    // The size includes the terminating NUL: for a path of 7 characters it is 8, and the string is
    // cut back to 7.
    path.resize(size - 1);
    return path;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take only part of the bytes; of 100 bytes with 60 taken, the next round offers
        // the remaining 40.
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// Writes a new file beside `path` and puts it in its place only when all
// of it is written, so that a failed write never leaves half a network
// where a whole one was. Returns 0, or the errno of the failure.
int WriteReplacing(const std::string& path, std::string_view bytes) {
    // The temporary shares the directory of `path` because rename cannot cross file systems.
    // mkstemp overwrites the six X's in this string, so afterwards it holds the real name.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return errno;
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int error = written ? 0 : errno;
    // The descriptor is closed even after a failed write, but the first error is the one kept.
    if (::close(fd) != 0 && error == 0) error = errno;
    // mkstemp creates the file for its owner alone; give it the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 this gives 0666 & ~022 = 0644.
    if (error == 0 && ::chmod(temporary.c_str(), 0666 & ~mask) != 0) error = errno;
    // rename swaps the file in one step, so a reader of `path` sees the old contents or the new,
    // never a mixture.
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temporary.c_str());
    return error;
}

int RunConvert(const Invocation& invocation) {
    const std::string& in = invocation.File();
    const std::string& out = invocation.operands[1];
    const korvid2::ReadResult read = LoadNetwork(in);
    if (!read) {
        Complain(ErrorText(in, read.Error()));
        return kExitNetworkError;
    }
    std::string bytes;
    // Dereferenced without a test: CheckConvert has turned away names for which TargetOf finds no
    // format.
    if (*TargetOf(out) == Target::Def) {
        std::string problem;
        bytes = korvid2::DefText(read.Value(), {}, &problem);
        // An empty text signals failure, with the reason in `problem`.
        if (bytes.empty()) {
            Complain(ShownName(in) + ": cannot be written as .def: " + problem);
            return kExitOutputError;
        }
    } else {
        const auto precision =
            invocation.Has("--float") ? korvid2::OnnxPrecision::Float : korvid2::OnnxPrecision::Double;
        if (const auto error = korvid2::WriteOnnx(read.Value(), precision, bytes)) {
            Complain(ShownName(in) + ": " + error->message);
            return kExitNetworkError;
        }
    }
    std::int16_t code = 0;
    const std::optional<std::string> path = HostPath(out, code);
    if (!path) {
        Complain(ShownName(out) + ": " + korvid2_message(code));
        return kExitOutputError;
    }
    if (const int error = WriteReplacing(*path, bytes); error != 0) {
        Complain(WithReason("cannot write " + ShownName(out), error));
        return kExitOutputError;
    }
    return FinishOutput();
}

constexpr OptionSpec kConvertOptions[] = {
    {"--float", "", "", "write an .onnx OUT with FLOAT weights (by default\nDOUBLE, which keeps every weight exactly)"},
};

}  // namespace

// Exactly two operands, because CheckConvert and RunConvert both index operands[1].
extern const CommandSpec kConvertCommand{
    .name = "convert",
    .synopsis = "convert [--float] IN OUT",
    .summary = "write the network in IN to OUT, in the format OUT's extension names",
    .description = R"(Read the network in IN (any format the runtime reads: .def, FANN's .net,
ONNX) and write it to OUT, replacing OUT only once all of it is written.
The format is taken from OUT's extension:
  .def   version 1 of the format when the network fits it, else version 2,
         which holds every network the runtime reads; read back, it fires
         bit for bit as IN does
  .onnx  an ONNX model (opset 13), for the networks ONNX's operators can
         express; DOUBLE weights unless --float
IN may be "-" for standard input.
)",
    .options = kConvertOptions,
    .min_operands = 2,
    .max_operands = 2,
    .check = &CheckConvert,
    .run = &RunConvert,
};

}  // namespace cli
