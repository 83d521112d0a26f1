// SPDX-License-Identifier: MIT
// English texts for the result codes of korvid2.h, and the full text of a
// reading error as every front end shows it.
#pragma once

#include <cstdint>
#include <string>

#include "korvid2/reader.h"

namespace korvid2 {

// A short static text such as "file not found"; "unknown result code" for
// a code that is not in the table.
const char* Message(std::int16_t code);

// "FILE:LINE:COL: message", or "FILE: message" for an error without a
// place in the text (such as a missing file or an ONNX node, which the
// message names), with the system's reason when a system call failed.
// `shown_name` is the file as the text shows it (see Printable).
std::string DescribeReadError(const std::string& shown_name, const ReadError& error);

}  // namespace korvid2
