// SPDX-License-Identifier: MIT
// The two forms of korvid2 run, on a network read once.
#pragma once

#include "command.h"
#include "korvid2/run_rows.h"

namespace cli {

// Values on the command line: one run, one output per line.
int RunOnce(const Invocation& invocation, const korvid2::detail::RunModel& model);
// No values: a batch run from stdin to stdout, in blocks of rows that the
// runtime shares among its threads.
int RunBatch(const Invocation& invocation, const korvid2::detail::RunModel& model);

}  // namespace cli
