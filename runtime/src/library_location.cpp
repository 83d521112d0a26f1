// Where the runtime library itself lies, so that its shipped drive C is
// found from the build tree and from an installed tree alike. Looked up
// through the exported OPENNET, which only the shared library defines:
// code linked statically into a program finds the same directory as the
// library does.
#include <dlfcn.h>

#include <system_error>

#include "korvid2/dos_names.h"

namespace korvid2 {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> LocateLibrary() {
    void* symbol = ::dlsym(RTLD_DEFAULT, "OPENNET");
    Dl_info info{};
    if (symbol == nullptr || ::dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return std::nullopt;
    std::error_code error;
    const fs::path file = fs::canonical(info.dli_fname, error);
    if (error) return std::nullopt;
    return file.parent_path();
}

}  // namespace

std::optional<fs::path> RuntimeLibraryDirectory() {
    // The library does not move while it is loaded.
    static const std::optional<fs::path> directory = LocateLibrary();
    return directory;
}

}  // namespace korvid2
