// SPDX-License-Identifier: MIT
// The exit statuses of the korvid2 tool, as documented in its --help.
#pragma once

namespace cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitNetworkError = 1,  // the network file cannot be opened or is not a valid network
    kExitUsage = 2,         // unknown command or option, missing FILE, ...
    kExitBadValues = 3,     // wrong number of values, a value that is not a number, a bad batch row
    kExitOutputError = 4,   // the output could not be written, or the runtime failed while firing
};

}  // namespace cli
