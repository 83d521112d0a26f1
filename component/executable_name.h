// Where the component takes the running program's own file name from, the
// directory of which is the network path for a bare file name. Replaceable
// so that tests can place the executable anywhere.
#pragma once

#include <functional>
#include <string>

using ExecutableNameSource = std::function<std::string()>;

// The executable's full DOS name, such as "Z:\usr\lib\vantor\vantordemo",
// from the current source. Not cut: it may exceed 255 characters.
std::string VantorExecutableName();

// Replaces the source; an empty one restores the platform's
// ExecutableDosName(). Returns the source that was in place.
ExecutableNameSource SetExecutableNameSource(ExecutableNameSource source);
