// SPDX-License-Identifier: MIT
// korvid2_last_error: the full text of this thread's last failed call.
#pragma once

#include <cstdint>
#include <string>

namespace korvid2::detail {

// Records `text` as this thread's last error and returns `code`, so that a
// failing call says `return Failed(code, text);`.
std::int16_t Failed(std::int16_t code, std::string text);

// This thread's text ("" before any failure).
const char* LastError();

}  // namespace korvid2::detail
