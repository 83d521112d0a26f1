// SPDX-License-Identifier: MIT
// Where the runtime library itself lies, and the drive C shipped with it.
// Part of libkorvid2.so alone: the library finds itself through its own
// code, so that no program linking it (nor one wrapping its OPENNET) can
// move drive C.
#pragma once

#include <filesystem>
#include <optional>

namespace korvid2 {

// The directory that holds libkorvid2.so, canonical.
std::optional<std::filesystem::path> RuntimeLibraryDirectory();

// Drive C as shipped: the drive_c directory beside the library (the build
// tree), else the installed data directory relative to it.
std::optional<std::filesystem::path> ShippedDriveC();

}  // namespace korvid2
