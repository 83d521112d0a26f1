/*
 * Maps a network's name to a host path, then reads it directly or through the cache the caller
 * passes in; a name that fails to map returns its code before either step.
 */
#include "open.h"

#include <cstdlib>

#include "korvid2/dos_names.h"
#include "korvid2/messages.h"
#include "library_location.h"

namespace korvid2 {

ReadResult OpenNetworkFile(std::string_view name) {
    HostPathResult mapped = DosNameToHostPath(name, ShippedDriveC());
    if (mapped.code != 0) return ReadError{mapped.code, 0, 0, Message(mapped.code)};
    return ReadNetworkFile(mapped.path);
}

detail::OpenedNetwork OpenSharedNetwork(std::string_view name, detail::NetworkCache& cache) {
    const HostPathResult mapped = DosNameToHostPath(name, ShippedDriveC());
    if (mapped.code != 0) return {mapped.code, nullptr};
    return detail::OpenThroughCache(mapped.path, cache);
}

// KORVID2_CACHE_MB is read on the first call only, so a later change to it has no effect here.
detail::NetworkCache& ProcessNetworkCache() {
    // Never destroyed, like the table of open networks.
    static detail::NetworkCache* const cache =
        new detail::NetworkCache(detail::CacheCapacityFor(std::getenv("KORVID2_CACHE_MB")));
    return *cache;
}

}  // namespace korvid2
