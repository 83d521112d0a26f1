// SPDX-License-Identifier: MIT
#include "api/open.h"

#include <cstdlib>
#include <cstring>

#include "korvid2/dos_names.h"
#include "korvid2/messages.h"
#include "api/library_location.h"

namespace korvid2 {
namespace {

// Where the library lies does not change while it is loaded: looked up
// (a stat of the directory) once, not on every open.
const std::optional<std::filesystem::path>& DriveC() {
    static const std::optional<std::filesystem::path> drive_c = ShippedDriveC();
    return drive_c;
}

// What is wrong with a name the mapping refused, and what to do.
ReadError NameError(std::int16_t code, std::string_view name) {
    std::string text = Message(code);
    if (code == KORVID2_E_NO_DRIVE && name.size() >= 2 && name[1] == ':') {
        const char letter = static_cast<char>(name[0] & ~0x20);
        text = std::string("drive ") + letter + ": is not mapped: set KORVID2_DRIVE_" + letter +
               " to the directory it stands for";
    } else if (code == KORVID2_E_BAD_NAME) {
        text = "the name is empty, longer than " + std::to_string(kMaxNameLength) + " bytes or holds a NUL";
    }
    return ReadError{code, 0, 0, text, 0};
}

}  // namespace

ReadResult OpenNetworkFile(std::string_view name) {
    HostPathResult mapped = DosNameToHostPath(name, DriveC());
    if (mapped.code != 0) return NameError(mapped.code, name);
    return ReadNetworkFile(mapped.path);
}

detail::OpenedNetwork OpenSharedNetwork(std::string_view name, detail::NetworkCache& cache) {
    if (IsHostPathAsItStands(name)) {
        // The path is the name: opened without making a path object of it.
        char path[kMaxNameLength + 1];
        std::memcpy(path, name.data(), name.size());
        path[name.size()] = '\0';
        return detail::OpenThroughCache(path, cache);
    }
    const HostPathResult mapped = DosNameToHostPath(name, DriveC());
    if (mapped.code != 0) return {mapped.code, nullptr, NameError(mapped.code, name)};
    return detail::OpenThroughCache(mapped.path, cache);
}

detail::NetworkCache& ProcessNetworkCache() {
    // Never destroyed, like the table of open networks.
    static detail::NetworkCache* const cache =
        new detail::NetworkCache(detail::CacheCapacityFor(std::getenv("KORVID2_CACHE_MB")));
    return *cache;
}

void MakeOpeningStateBeforeFork() {
    DriveC();
    ProcessNetworkCache();
}

}  // namespace korvid2
