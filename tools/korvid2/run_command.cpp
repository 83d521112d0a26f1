// SPDX-License-Identifier: MIT
// korvid2 run [--header] FILE [VALUE...]
#include "run_command.h"

#include <array>
#include <memory>

#include "command_table.h"
#include "exit_codes.h"
#include "korvid2/fire.h"
#include "network_source.h"
#include "output.h"

namespace cli {

namespace {

// Refuses, before the network is loaded, the two combinations that a batch run rules out; an empty
// string means the operands and options fit together.
std::string CheckRun(const Invocation& invocation) {
    // FILE is itself an operand, so a count of one means that no VALUE was given: "run a.def" is a
    // batch run, "run a.def 1 2" has three operands and is not.
    const bool batch = invocation.operands.size() == 1;
    if (invocation.Has("--header") && !batch) {
        return "'--header' is for a batch run from standard input, not with values on the command line";
    }
    // The network and the samples would otherwise be read from the same stream. With values on the
    // command line standard input is free, so "run - 1 2" passes.
    if (batch && IsStandardInput(invocation.File())) {
        return "a batch run reads its samples from standard input, so FILE cannot be '-' there";
    }
    return {};
}

int Run(const Invocation& invocation) {
    // Read once: the header's names and the outputs come from the same network.
    korvid2::ReadResult result = LoadNetwork(invocation.File());
    if (!result) {
        Complain(ErrorText(invocation.File(), result.Error()));
        return kExitNetworkError;
    }
    // Laid out for the faster kernel, as the runtime's own opens do.
    korvid2::Network network = std::move(result).Value();
    // Needs the network while it is still a mutable local: the next statement moves it into a
    // shared pointer to const, after which it can no longer be changed.
    korvid2::PrepareForFiring(network);
    const korvid2::detail::RunModel model = korvid2::detail::MakeRunModel(
        std::make_shared<const korvid2::Network>(std::move(network)), invocation.Has("--float"));
    // The same test as `batch` in CheckRun; the two must agree, or a form would run without the
    // checks made for it.
    return invocation.operands.size() == 1 ? RunBatch(invocation, model) : RunOnce(invocation, model);
}

// The names are looked up again as plain strings, "--header" in CheckRun and RunBatch and
// "--float" in Run, so renaming an option means changing those too.
constexpr std::array kRunOptions{
    OptionSpec{"--header", "", "",
               "batch run: the first input record is a header; skip\n"
               "it and write the output names as the first line"},
    OptionSpec{"--float", "", "",
               "compute in float32 (weights and sums in float; see\n"
               "\"Float32\" in docs/runtime.md for the bound against double)"},
};

}  // namespace

// A const object at namespace scope is local to its file unless declared extern, so without the
// keyword other files could not link to it. Each line of the synopsis becomes a usage line of its
// own. The operand count has no upper limit here because the right number depends on the network;
// ParseValues compares it once that is loaded.
extern const CommandSpec kRunCommand{
    .name = "run",
    .synopsis = "run FILE VALUE...\nrun [--header] FILE < INPUTS.csv > OUTPUTS.csv",
    .summary = "run the network in FILE on values, or on CSV samples",
    .description = R"(With VALUEs, run the network once on them (exactly as many as it has
inputs) and print each output on a line.
Without, a batch run: read one sample per line from standard input, as
CSV (comma-separated values, RFC 4180: a field may be in double quotes;
blanks around a value and a UTF-8 byte-order mark at the start are
allowed), and write one line of comma-separated outputs per sample.
Lines holding only blanks are skipped; the first bad line stops the run
(the outputs of the lines before it are kept). On a terminal, a run of
more than a second shows its progress on standard error: samples, rate
and, when the input is a file, how much is done and the time left.

Values after FILE are always values, so negative numbers need no "--".
Numbers are read as in a .def file ("1", "-0.5", ".5", "2.5e-3"; a value
too small for a double reads as 0), with "." as decimal point whatever
the locale; outputs are written as the shortest text that reads back to
the same double.
)",
    .options = kRunOptions,
    .min_operands = 1,
    .max_operands = kAnyNumber,
    .check = &CheckRun,
    .run = &Run,
};

}  // namespace cli
