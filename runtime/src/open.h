// Opening a network by the name OPENNET receives: name mapping and reading.
#pragma once

#include <string_view>

#include "korvid2/reader.h"

namespace korvid2 {

// Maps the DOS name or host path (see korvid2/dos_names.h), with the drive
// C shipped beside the library, and reads the network. Name errors
// (KORVID2_E_BAD_NAME, KORVID2_E_NO_DRIVE) come back as a ReadError
// without a position.
ReadResult OpenNetworkFile(std::string_view name);

}  // namespace korvid2
