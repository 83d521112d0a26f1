// SPDX-License-Identifier: MIT
// The running program's own file name in DOS form, the directory of which
// is the network path for a bare file name.
#pragma once

#include <string>

// The executable's full DOS name as the runtime names its host path, such
// as "Z:\usr\lib\vantor\vantordemo" (korvid2_dos_name), so that the
// directory taken from it opens through OPENNET. Not cut: it may exceed
// 255 characters. Empty when the platform cannot tell the host path or the
// runtime gives it no name (a directory name holding a backslash).
std::string ExecutableDosName();
