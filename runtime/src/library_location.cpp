// Where the runtime library itself lies, so that its shipped drive C is
// found from the build tree and from an installed tree alike. When this
// code is part of the shared library, that is the object holding it; code
// linked statically into a program looks for the library's OPENNET
// instead, which only the shared library defines.
#include <dlfcn.h>

#include <system_error>

#include "korvid2/dos_names.h"

namespace korvid2 {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> Canonical(const char* file) {
    std::error_code error;
    fs::path canonical = fs::canonical(file, error);
    if (error) return std::nullopt;
    return canonical;
}

std::optional<fs::path> FileHolding(const void* address) {
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::nullopt;
    return Canonical(info.dli_fname);
}

// The shared object this code is in, if that object defines OPENNET
// itself: a program or a preloaded library with an OPENNET of its own
// (a wrapper, a tracer) must not move drive C.
std::optional<fs::path> ThisRuntimeLibrary() {
    Dl_info self{};
    if (::dladdr(reinterpret_cast<const void*>(&ThisRuntimeLibrary), &self) == 0 || self.dli_fname == nullptr) {
        return std::nullopt;
    }
    void* const handle = ::dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return std::nullopt;
    const std::optional<fs::path> defining = FileHolding(::dlsym(handle, "OPENNET"));
    ::dlclose(handle);
    const std::optional<fs::path> holding = Canonical(self.dli_fname);
    if (!defining || !holding || *defining != *holding) return std::nullopt;
    return defining;
}

std::optional<fs::path> LocateLibrary() {
    std::optional<fs::path> library = ThisRuntimeLibrary();
    if (!library) library = FileHolding(::dlsym(RTLD_DEFAULT, "OPENNET"));
    if (!library) return std::nullopt;
    return library->parent_path();
}

}  // namespace

std::optional<fs::path> RuntimeLibraryDirectory() {
    // The library does not move while it is loaded.
    static const std::optional<fs::path> directory = LocateLibrary();
    return directory;
}

}  // namespace korvid2
