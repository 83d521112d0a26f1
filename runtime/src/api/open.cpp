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

}  // namespace

ReadResult OpenNetworkFile(std::string_view name) {
    HostPathResult mapped = DosNameToHostPath(name, DriveC());
    if (mapped.code != 0) return ReadError{mapped.code, 0, 0, Message(mapped.code)};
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
    if (mapped.code != 0) return {mapped.code, nullptr};
    return detail::OpenThroughCache(mapped.path, cache);
}

detail::NetworkCache& ProcessNetworkCache() {
    // Never destroyed, like the table of open networks.
    static detail::NetworkCache* const cache =
        new detail::NetworkCache(detail::CacheCapacityFor(std::getenv("KORVID2_CACHE_MB")));
    return *cache;
}

}  // namespace korvid2
