// Reading a network for the tool, and how its errors are shown.
#pragma once

#include <string>

#include "korvid2/reader.h"

namespace cli {

// FILE may be a host path or a DOS name; the runtime maps both.
korvid2::ReadResult ReadNetworkNamed(const std::string& file);

// "FILE:LINE:COL: message", or "FILE: message" for an error without a
// place in the text (such as a missing file).
std::string ErrorText(const std::string& file, const korvid2::ReadError& error);

}  // namespace cli
