// SPDX-License-Identifier: MIT
// The two forms of korvid2 run, on a network read once.
#pragma once

#include "command.h"
#include "korvid2/network.h"

namespace cli {

// Values on the command line: one run, one output per line.
int RunOnce(const Invocation& invocation, const korvid2::Network& network);
// No values: a batch run from stdin to stdout.
int RunBatch(const Invocation& invocation, const korvid2::Network& network);

}  // namespace cli
