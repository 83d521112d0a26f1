// SPDX-License-Identifier: MIT
// The one place where DOS names ("c:\temp\tvantor\netfile1.def") and host
// paths meet, in both directions. Programs reach it through the C
// interface (OPENNET, korvid2_host_path, korvid2_dos_name), which passes
// the drive C shipped beside the runtime library.
//
//   X:\a\b     drive X (any letter, either case) is the directory named by
//              the environment variable KORVID2_DRIVE_X (upper-case letter);
//              Z: is always the host root "/" (KORVID2_DRIVE_Z is not read),
//              so that the reverse mapping holds;
//              C: defaults to the shipped drive C handed in.
//   X:a\b      relative to the root of drive X (no current directory per drive).
//   \a\b, /a\b on drive Z:, so the host path /a/b (both separators separate).
//   a\b        relative to the process's current directory.
//   /a/b, a/b  a name with "/" and no "\" and no drive is a host path as it stands.
//
// "." and ".." are resolved lexically and never climb above the drive's root.
// Where no file matches a component exactly, components are matched without
// regard to (ASCII) case, as DOS did; of several such matches the exact
// one wins, else the first in byte order of the names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "korvid2/limits.h"

namespace korvid2 {

// Where drive C lies when KORVID2_DRIVE_C is not set; nullopt leaves C:
// unmapped like any other letter.
using DefaultDriveC = std::optional<std::filesystem::path>;

struct HostPathResult {
    std::int16_t code = 0;           // 0, KORVID2_E_BAD_NAME, KORVID2_E_NO_DRIVE or KORVID2_E_NOT_FOUND
    std::filesystem::path path;      // the host path when code is 0
};

// Maps a name as OPENNET takes it to a host path. When a file or directory
// matches the name only case-insensitively, the path of that entry is
// returned; when nothing matches, the path as mapped (it does not exist).
// KORVID2_E_NOT_FOUND: a name relative to a current directory that is gone.
HostPathResult DosNameToHostPath(std::string_view name, const DefaultDriveC& drive_c);

// Whether DosNameToHostPath takes `name` as a host path as it stands (a
// valid name with "/", no "\\" and no drive), so that the path is the name.
bool IsHostPathAsItStands(std::string_view name);

// The host directory of a drive letter, if the letter has a mapping.
std::optional<std::filesystem::path> DriveDirectory(char letter, const DefaultDriveC& drive_c);

struct DosNameResult {
    std::int16_t code = 0;  // 0, KORVID2_E_BAD_NAME or KORVID2_E_NOT_FOUND
    std::string name;       // the DOS name when code is 0
};

// The DOS name of a host path on drive Z: ("/opt/x/y" gives "Z:\opt\x\y";
// the root gives "Z:\"). A relative path is made absolute first, against
// the current directory (KORVID2_E_NOT_FOUND when it is gone); "." and
// ".." are resolved lexically. KORVID2_E_BAD_NAME: an empty path, one that
// holds a backslash or a NUL, and a path or name longer than
// kMaxNameLength.
DosNameResult HostPathToDosName(std::string_view host_path);

}  // namespace korvid2
