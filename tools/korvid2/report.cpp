// SPDX-License-Identifier: MIT
#include "report.h"

#include "exit_codes.h"
#include "korvid2.h"
#include "output.h"

namespace cli {

// The error may stem from any earlier write, since it is kept, so callers can ignore WriteOut's
// result and let this choose the exit status.
int FinishOutput() {
    if (FlushOut()) return kExitOk;
    Complain(WithReason("cannot write the output", OutputError()));
    return kExitOutputError;
}

std::string FireFailure(std::int16_t code) {
    if (code == KORVID2_E_NOT_FINITE) return "an output is not a finite number (the computation overflowed)";
    return korvid2_message(code);
}

}  // namespace cli
