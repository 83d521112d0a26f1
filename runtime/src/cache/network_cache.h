// SPDX-License-Identifier: MIT
// The networks OPENNET has read, kept for the next OPENNET of the same,
// unchanged file: the component opens, fires and closes a network on every
// run, and re-reading a large file each time would cost far more than the
// firing. A hit shares the parsed, read-only model (reference counted: the
// cache holds one reference, every open network one more; CLOSENET drops
// its own). A file is the same only while its identity (device, inode,
// size, modification and change times to the nanosecond) is; any change
// reads it again. Bounded by the bytes of the models it keeps, the least
// recently used going first; safe to use from many threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvid2/file_identity.h"
#include "korvid2/network.h"
#include "korvid2/reader.h"

namespace korvid2::detail {

inline constexpr std::size_t kDefaultCacheMegabytes = 256;

// KORVID2_CACHE_MB as the cache's capacity in bytes: a whole number of
// MiB from 0 up (0 turns the cache off); unset or anything else gives the
// default.
std::size_t CacheCapacityFor(const char* setting);

// The bytes a model holds in memory (its arrays and names).
std::size_t FootprintOf(const Network& network);

// Whether a file's timestamps are old enough, at `now` (CLOCK_REALTIME),
// that any later change must give it different ones. A file system stamps
// changes with a coarse clock: a file changed again within the same tick
// can keep its times, and such a file is not cached (it is read again on
// every open until it has settled). `tick` is that clock's resolution;
// timestamps without nanoseconds are taken to come from a file system that
// keeps whole (or even pairs of) seconds.
bool HasSettled(const FileIdentity& identity, const timespec& now, const timespec& tick);

class NetworkCache {
public:
    explicit NetworkCache(std::size_t capacity_bytes) : capacity_(capacity_bytes) {}

    std::size_t Capacity() const { return capacity_; }
    // The model read from the file in the state `identity` names, or null.
    // An entry for the same file in another state is dropped.
    std::shared_ptr<const Network> Find(const FileIdentity& identity);
    // Keeps `network`, read from the file in the state `identity` names,
    // in place of any earlier entry of that file; drops the least recently
    // used entries beyond the capacity. A model larger than the capacity
    // is not kept.
    void Keep(const FileIdentity& identity, std::shared_ptr<const Network> network);

    std::size_t Bytes() const;
    std::size_t Entries() const;

private:
    using Key = std::pair<std::uint64_t, std::uint64_t>;  // device, inode
    struct KeyHash {
        std::size_t operator()(const Key& key) const { return std::hash<std::uint64_t>{}(key.first * 31 + key.second); }
    };
    struct Entry {
        FileIdentity identity;
        std::shared_ptr<const Network> network;
        std::size_t bytes = 0;
        std::list<Key>::iterator recent;  // its place in recent_
    };

    using Released = std::vector<std::shared_ptr<const Network>>;
    // Removes an entry, handing its model to `released` so that it is
    // freed after the lock is let go.
    void Drop(std::unordered_map<Key, Entry, KeyHash>::iterator entry, Released& released);

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::list<Key> recent_;  // most recently used first
    std::size_t bytes_ = 0;
};

struct OpenedNetwork {
    std::int16_t code = 0;                   // 0, or why the network could not be opened
    std::shared_ptr<const Network> network;  // when code is 0
    ReadError error;                         // when code is not 0: where and why
};

// Reads the network at a host path through `cache`: a file whose identity
// is that of a cached model shares it (costing a stat); any other file is
// read, and its model kept for later once the file has settled.
OpenedNetwork OpenThroughCache(const char* host_path, NetworkCache& cache);
OpenedNetwork OpenThroughCache(const std::filesystem::path& host_path, NetworkCache& cache);

}  // namespace korvid2::detail
