// SPDX-License-Identifier: MIT
// English texts for the result codes of korvid2.h.
#pragma once

#include <cstdint>

namespace korvid2 {

// A short static text such as "file not found"; "unknown result code" for
// a code that is not in the table.
const char* Message(std::int16_t code);

}  // namespace korvid2
