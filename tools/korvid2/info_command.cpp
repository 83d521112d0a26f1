// SPDX-License-Identifier: MIT
// korvid2 info FILE
#include "command_table.h"
#include "exit_codes.h"
#include "info.h"
#include "network_source.h"
#include "output.h"
#include "report.h"

namespace cli {

namespace {

// Prints the report on one network: RunInfo loads FILE, has InfoText describe it and writes the
// text to stdout, while a file that cannot be loaded ends in a complaint and kExitNetworkError.
int RunInfo(const Invocation& invocation) {
    const korvid2::ReadResult result = LoadNetwork(invocation.File());
    if (!result) {
        Complain(ErrorText(invocation.File(), result.Error()));
        return kExitNetworkError;
    }
    // The result can be ignored because stdout's error flag stays set until FinishOutput looks.
    WriteOut(InfoText(ShownName(invocation.File()), result.Value()));
    return FinishOutput();
}

}  // namespace

extern const CommandSpec kInfoCommand{
    .name = "info",
    .synopsis = "info FILE",
    .summary = "show what the network in FILE takes, computes and gives",
    .description = R"(Show the inputs, outputs, layers (size, activation), scaling and names
of the network in FILE.
)",
    .options = {},
    .min_operands = 1,
    .max_operands = 1,
    .check = nullptr,
    .run = &RunInfo,
};

}  // namespace cli
