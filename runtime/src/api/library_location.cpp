// SPDX-License-Identifier: MIT
// Where the runtime library itself lies, so that its shipped drive C is
// found from the build tree and from an installed tree alike. This code is
// built into libkorvid2.so only, so the object that holds it is the library.
#include "api/library_location.h"

#include <dlfcn.h>

#include <system_error>

namespace korvid2 {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> LocateLibrary() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&LocateLibrary), &info) == 0 || info.dli_fname == nullptr) {
        return std::nullopt;
    }
    std::error_code error;
    const fs::path library = fs::canonical(info.dli_fname, error);
    if (error) return std::nullopt;
    return library.parent_path();
}

bool IsDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

}  // namespace

std::optional<fs::path> RuntimeLibraryDirectory() {
    // The library does not move while it is loaded.
    static const std::optional<fs::path> directory = LocateLibrary();
    return directory;
}

std::optional<fs::path> ShippedDriveC() {
    const std::optional<fs::path> library = RuntimeLibraryDirectory();
    if (!library) return std::nullopt;
    if (fs::path beside = *library / "drive_c"; IsDirectory(beside)) return beside;
    if (fs::path installed = (*library / KORVID2_INSTALLED_DRIVE_C).lexically_normal(); IsDirectory(installed)) {
        return installed;
    }
    return std::nullopt;
}

}  // namespace korvid2
