// SPDX-License-Identifier: MIT
// korvid2 convert [--float] IN OUT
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
#include "replacing_file.h"
#include "report.h"

namespace cli {

namespace {

// Converts a network file to .def or .onnx, with OUT's extension alone choosing the format.
// CheckConvert turns away an OUT that TargetOf cannot place, and ConvertedBytes later dereferences
// TargetOf's result untested, so the check must have passed before RunConvert is called.
// RunConvert first opens the replacement for OUT, then has ConvertedBytes load IN and build the
// whole output in memory, and commits those bytes only while the exit code is still kExitOk.
enum class Target { Def, Onnx };

// The output format, from OUT's extension (in any case).
std::optional<Target> TargetOf(std::string_view out) {
    // The last dot counts: net.v2.ONNX gives .ONNX, lowered below to .onnx. A dot in a directory
    // name does no harm, since out.d/net gives .d/net, which matches neither format.
    const std::size_t dot = out.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string extension(out.substr(dot));
    // Only A to Z are changed, so the result does not depend on the locale and the bytes of a
    // UTF-8 name pass through as they are.
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (extension == ".def") return Target::Def;
    if (extension == ".onnx") return Target::Onnx;
    return std::nullopt;
}

std::string CheckConvert(const Invocation& invocation) {
    // Index 1 exists only when both operands were given, so the count has to be checked against
    // min_operands before this runs.
    const std::string& out = invocation.operands[1];
    const std::optional<Target> target = TargetOf(out);
    if (!target) return "cannot tell the format of " + korvid2::Quote(out) + ": OUT must end in .def or .onnx";
    if (invocation.Has("--float") && *target != Target::Onnx) return "--float is for an .onnx OUT";
    return {};
}

// The bytes of the network in IN in OUT's format; empty after a complaint
// (with `exit_code` set).
std::string ConvertedBytes(const Invocation& invocation, int& exit_code) {
    const std::string& in = invocation.File();
    const korvid2::ReadResult read = LoadNetwork(in);
    if (!read) {
        Complain(ErrorText(in, read.Error()));
        exit_code = kExitNetworkError;
        return {};
    }
    std::string bytes;
    if (*TargetOf(invocation.operands[1]) == Target::Def) {
        std::string problem;
        // An empty text counts as failure here, with the reason in problem; it gives
        // kExitOutputError, while a refusal by WriteOnnx below gives kExitNetworkError.
        bytes = korvid2::DefText(read.Value(), {}, &problem);
        if (bytes.empty()) {
            Complain(ShownName(in) + ": cannot be written as .def: " + problem);
            exit_code = kExitOutputError;
        }
    } else {
        const auto precision =
            invocation.Has("--float") ? korvid2::OnnxPrecision::Float : korvid2::OnnxPrecision::Double;
        if (const auto error = korvid2::WriteOnnx(read.Value(), precision, bytes)) {
            Complain(ShownName(in) + ": " + error->message);
            exit_code = kExitNetworkError;
            // Whatever WriteOnnx had put in bytes is dropped, so that a complaint goes with an
            // empty result on this path too.
            bytes.clear();
        }
    }
    return bytes;
}

// OUT is made ready (and refused when it cannot be written) before IN is
// read, so that a long read is not spent on a file that could not be kept.
int RunConvert(const Invocation& invocation) {
    const std::string& out = invocation.operands[1];
    std::int16_t code = 0;
    const std::optional<std::string> path = HostPathOf(out, code);  // as OPENNET would map it
    if (!path) {
        Complain(ShownName(out) + ": " + korvid2_message(code));
        return kExitOutputError;
    }
    ReplacingFile replacing(*path);
    if (replacing.Error() != 0) {
        Complain(WithReason("cannot write " + ShownName(out), replacing.Error()));
        return kExitOutputError;
    }
    int exit_code = kExitOk;
    const std::string bytes = ConvertedBytes(invocation, exit_code);
    // The exit code decides, not the emptiness of bytes; ConvertedBytes has already complained, so
    // nothing more is printed.
    if (exit_code != kExitOk) return exit_code;
    if (const int error = replacing.Commit(bytes); error != 0) {
        Complain(WithReason("cannot write " + ShownName(out), error));
        return kExitOutputError;
    }
    return FinishOutput();
}

constexpr OptionSpec kConvertOptions[] = {
    {"--float", "", "", "write an .onnx OUT with FLOAT weights (by default\nDOUBLE, which keeps every weight exactly)"},
};

}  // namespace

extern const CommandSpec kConvertCommand{
    .name = "convert",
    .synopsis = "convert [--float] IN OUT",
    .summary = "write the network in IN to OUT, in the format OUT's extension names",
    .description = R"(Read the network in IN (any format the runtime reads: .def, FANN's .net,
ONNX) and write it to OUT, replacing OUT only once all of it is written:
OUT is the old file or the new one, never part of one. OUT that is a
symbolic link is written through (the file it leads to is replaced, the
link kept); an OUT the user may not write (mode 0444 counts so even for
root) is refused. The new file keeps OUT's permission bits. Until OUT is
replaced, the new text waits in OUT.XXXXXX beside it, which a failure,
Ctrl-C, SIGTERM and SIGHUP remove (SIGKILL cannot).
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
