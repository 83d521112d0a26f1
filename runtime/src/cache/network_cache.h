// SPDX-License-Identifier: MIT
// The networks OPENNET has read, kept for the next OPENNET of the same,
// unchanged file: the component opens, fires and closes a network on every
// run, and re-reading a large file each time would cost far more than the
// firing. A hit shares the parsed, read-only model (reference counted: the
// cache holds one reference, every open network one more; CLOSENET drops
// its own). A file is the same only while its identity (device, inode,
// size, modification and change times to the nanosecond) is; any change
// reads it again. A model is kept only when it is sure to be what the file
// held: the file had the same identity as the read began and as it ended,
// and had not changed for a while before (MayKeep). Bounded by the bytes of
// the models it keeps, the least recently used going first; safe to use
// from many threads at once.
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

// How long before a read began the file must have last changed for the
// model read to be kept, at the least: a write stamps the file's times as
// it begins and copies its bytes after, so a read begun meanwhile sees part
// of them under times that do not change again; a second is more than
// writing a few GB in one call takes.
inline constexpr std::int64_t kSettledAfterNanoseconds = 1'000'000'000;

// Whether a file in the state `identity` has settled at `now`
// (CLOCK_REALTIME): its last change more than kSettledAfterNanoseconds,
// and more than two ticks of the clock file systems stamp changes with
// (`tick`, the resolution of CLOCK_REALTIME_COARSE), in the past; a second
// change within the same tick can leave the times as they were. Times with
// no nanoseconds at all (a file system that keeps whole or even pairs of
// seconds, such as FAT, or some network file systems, whose times may come
// from another machine's clock or in local time) never settle: a change
// within the same second does not show, and the age of such times cannot
// be told from this machine's clock.
bool HasSettled(const FileIdentity& identity, const timespec& now, const timespec& tick);

// Whether a model read from a file may be kept for later opens: the file's
// identity as the read ended is the one it had as the read began, which
// had settled when the read began (`started`).
bool MayKeep(const ReadIdentity& identity, const timespec& started, const timespec& tick);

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

    // Around fork(), as NetworkTable's (korvid2/network_table.h).
    void LockBeforeFork();
    void UnlockAfterFork(bool in_child);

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

// How a network file is read: ReadNetworkFile (korvid2/reader.h), or a
// test's reader that does more around it.
using NetworkFileReader = ReadResult (*)(const char* host_path, ReadIdentity* identity);

// Reads the network at a host path through `cache`: a file whose identity
// is that of a cached model shares it (costing a stat); any other file is
// read, and its model kept when MayKeep says so. A file that changed while
// it was read is read again, up to kReadsOfAChangingFile times in all; the
// last read is then handed out, and not kept.
inline constexpr int kReadsOfAChangingFile = 3;
OpenedNetwork OpenThroughCache(const char* host_path, NetworkCache& cache, NetworkFileReader read = ReadNetworkFile);
OpenedNetwork OpenThroughCache(const std::filesystem::path& host_path, NetworkCache& cache,
                               NetworkFileReader read = ReadNetworkFile);

}  // namespace korvid2::detail
