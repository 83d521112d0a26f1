// The tool's commands; each returns the process's exit status.
#pragma once

#include "command_line.h"

namespace cli {

int InfoCommand(const Invocation& invocation);
int CheckCommand(const Invocation& invocation);
// Values on the command line: one run, one output per line.
int RunOnceCommand(const Invocation& invocation);
// No values: a batch run from stdin to stdout.
int RunBatchCommand(const Invocation& invocation);

// Reports why OPENNET refused `file`, with the place of the error when the
// reader can tell it; returns kExitNetworkError.
int OpenFailure(const std::string& file, std::int16_t code);

// Why FIRENET refused; the tool has checked the inputs itself, so a value
// that is not finite is an output: the computation overflowed.
std::string FireFailure(std::int16_t code);

// Whether the output could be flushed; complains if not.
int FinishOutput();

}  // namespace cli
