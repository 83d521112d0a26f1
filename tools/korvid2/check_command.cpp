// SPDX-License-Identifier: MIT
// korvid2 check FILE
#include "command_table.h"
#include "exit_codes.h"
#include "network_source.h"
#include "output.h"
#include "report.h"

namespace cli {

namespace {

int RunCheck(const Invocation& invocation) {
    const korvid2::ReadResult result = LoadNetwork(invocation.File());
    if (result) return kExitOk;
    // The report is the command's output, so it goes to stdout, not stderr.
    WriteOut(ErrorText(invocation.File(), result.Error()) + "\n");
    return FinishOutput() == kExitOk ? kExitNetworkError : kExitOutputError;
}

}  // namespace

extern const CommandSpec kCheckCommand{
    .name = "check",
    .synopsis = "check FILE",
    .summary = "tell whether FILE is a valid network, and if not, why",
    .description = R"(Print nothing and exit with status 0 when FILE is a valid network;
otherwise print its first error as FILE:LINE:COL: message (FILE: message
when the error has no place in the text) and exit with status 1.
)",
    .options = {},
    .min_operands = 1,
    .max_operands = 1,
    .check = nullptr,
    .run = &RunCheck,
};

}  // namespace cli
