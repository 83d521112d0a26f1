#include "executable_name.h"

#include <utility>

#include "platform/executable.h"

namespace {

ExecutableNameSource& CurrentSource() {
    static ExecutableNameSource source;
    return source;
}

}  // namespace

std::string VantorExecutableName() {
    const ExecutableNameSource& source = CurrentSource();
    return source ? source() : ExecutableDosName();
}

ExecutableNameSource SetExecutableNameSource(ExecutableNameSource source) {
    return std::exchange(CurrentSource(), std::move(source));
}
