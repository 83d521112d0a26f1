// SPDX-License-Identifier: MIT
// Writing to the standard streams. Standard output is buffered here and
// written with write(2), so that a failure is seen with its errno.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// Adds `text` to standard output, writing the buffer out when it is full;
// false once a write has failed (later text is dropped).
bool WriteOut(std::string_view text);
// Writes out what is buffered; false when that or an earlier write failed.
bool FlushOut();
// The errno of the first failed write, 0 while none failed.
int OutputError();

// "korvid2: <message>" and a line end on stderr, after what standard
// output holds so far.
void Complain(std::string_view message);

// "<what>: <the system's reason for errno `error`>".
std::string WithReason(std::string_view what, int error);

}  // namespace cli
