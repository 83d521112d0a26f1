// SPDX-License-Identifier: MIT
// How commands end: a flushed output, or a failure told on stderr.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// Writes out standard output; on failure complains with the system's
// reason ("cannot write the output: No space left on device") and
// returns kExitOutputError, else kExitOk.
int FinishOutput();

// Why firing refused; the tool has checked the inputs itself, so a value
// that is not finite is an output: the computation overflowed.
std::string FireFailure(std::int16_t code);

}  // namespace cli
