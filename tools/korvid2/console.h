// Writing to the standard streams.
#pragma once

#include <string_view>

namespace cli {

// Writes all of `text` to stdout; false when the write fails.
bool WriteOut(std::string_view text);
// Flushes stdout; false when that (or an earlier buffered write) failed.
bool FlushOut();
// "korvid2: <message>" and a line end on stderr.
void Complain(std::string_view message);

}  // namespace cli
