// SPDX-License-Identifier: MIT
#include "cache/network_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <new>
#include <string>
#include <variant>

#include "korvid2/fire.h"
#include "korvid2/numbers.h"
#include "korvid2/reader.h"

namespace korvid2::detail {
namespace {

template <class T>
std::size_t BytesOf(const std::vector<T>& values) {
    // Capacity rather than size, because reserved but unused elements take memory too.
    return values.capacity() * sizeof(T);
}

std::size_t BytesOf(const std::vector<std::string>& names) {
    // Naming the template argument picks the template above, which counts the string objects;
    // without it this overload would call itself. The loop then adds each name's characters.
    std::size_t bytes = BytesOf<std::string>(names);
    for (const std::string& name : names) bytes += name.capacity();
    return bytes;
}

std::size_t BytesOf(const Scaling& scaling) {
    if (const auto* minmax = std::get_if<MinMaxScaling>(&scaling)) return BytesOf(minmax->min) + BytesOf(minmax->max);
    if (const auto* standard = std::get_if<StandardScaling>(&scaling)) {
        return BytesOf(standard->mean) + BytesOf(standard->sd);
    }
    return 0;
}

std::int64_t Nanoseconds(std::int64_t seconds, std::int64_t nanoseconds) {
    return seconds * 1'000'000'000 + nanoseconds;
}

std::int64_t Nanoseconds(const timespec& time) { return Nanoseconds(time.tv_sec, time.tv_nsec); }

// The clock's time now and the tick of the coarse clock, or none.
std::optional<std::pair<timespec, timespec>> NowAndTick() {
    timespec now{};
    timespec tick{};
    // If either clock fails there is no result, and OpenThroughCache then hands out the model it
    // read without keeping it.
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || ::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) {
        return std::nullopt;
    }
    return std::pair{now, tick};
}

}  // namespace

std::size_t CacheCapacityFor(const char* setting) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    constexpr std::size_t kLargest = (std::size_t{1} << 40) / kMiB;  // 1 TiB: no more is meant
    std::size_t megabytes = 0;
    if (setting == nullptr || !ParseCount(setting, megabytes)) return kDefaultCacheMegabytes * kMiB;
    // Clamping before multiplying keeps the product from overflowing: the largest factor is
    // 1048576, which gives 2^40 bytes. A parsed 512 gives 536870912.
    return std::min(megabytes, kLargest) * kMiB;
}

std::size_t FootprintOf(const Network& network) {
    std::size_t bytes = sizeof(Network) + BytesOf(network.layers);
    for (const Layer& layer : network.layers) {
        bytes += BytesOf(layer.weights) + BytesOf(layer.biases) + BytesOf(layer.steepness) +
                 BytesOf(layer.neuron_activations);
    }
    return bytes + BytesOf(network.input_names) + BytesOf(network.output_names) + BytesOf(network.input_scaling) +
           BytesOf(network.output_scaling);
}

bool HasSettled(const FileIdentity& identity, const timespec& now, const timespec& tick) {
    if (identity.modified_nanoseconds == 0 && identity.changed_nanoseconds == 0) return false;
    // Two ticks, since the coarse clock itself lags the real one by up to one.
    const std::int64_t age = std::max(kSettledAfterNanoseconds, 2 * Nanoseconds(tick));
    const std::int64_t changed = Nanoseconds(identity.changed_seconds, identity.changed_nanoseconds);
    const std::int64_t modified = Nanoseconds(identity.modified_seconds, identity.modified_nanoseconds);
    const std::int64_t current = Nanoseconds(now);
    // Both times must be strictly older than the age. With a 4 ms tick, two ticks are 8 ms, so the
    // one-second minimum decides, and a change exactly one second old has not settled. A time
    // ahead of the clock gives a negative age and fails too.
    return current - changed > age && current - modified > age;
}

bool MayKeep(const ReadIdentity& identity, const timespec& started, const timespec& tick) {
    return identity.after == identity.before && HasSettled(identity.before, started, tick);
}

std::shared_ptr<const Network> NetworkCache::Find(const FileIdentity& identity) {
    // Declared before the lock, so that it is destroyed after it on every way out: freeing a large
    // model never holds up other threads.
    Released released;
    std::unique_lock lock(mutex_);
    const auto found = entries_.find(Key{identity.device, identity.inode});
    if (found == entries_.end()) return nullptr;
    if (!(found->second.identity == identity)) {
        Drop(found, released);
        lock.unlock();
        return nullptr;
    }
    // Splicing moves the list node without allocating, and the iterator stored in the entry stays
    // valid.
    recent_.splice(recent_.begin(), recent_, found->second.recent);
    return found->second.network;
}

void NetworkCache::Keep(const FileIdentity& identity, std::shared_ptr<const Network> network) {
    // Measured before the lock is taken, since it walks every layer.
    const std::size_t bytes = FootprintOf(*network);
    Released released;
    std::unique_lock lock(mutex_);
    const Key key{identity.device, identity.inode};
    // Two threads that both missed may each read the file and come here; the later one replaces
    // the earlier one's entry.
    if (const auto found = entries_.find(key); found != entries_.end()) Drop(found, released);
    // Checked before evicting, so that an oversized model does not empty the cache. Otherwise,
    // with capacity 100 and 90 in use, a model of 30 drops the oldest entries until at most 70
    // remain.
    if (bytes > capacity_) return;
    while (bytes_ + bytes > capacity_ && !recent_.empty()) Drop(entries_.find(recent_.back()), released);
    recent_.push_front(key);
    try {
        entries_.emplace(key, Entry{identity, std::move(network), bytes, recent_.begin()});
    } catch (...) {
        // A key left in the list without an entry would later make the eviction loop pass end() to
        // Drop.
        recent_.pop_front();
        throw;
    }
    bytes_ += bytes;
}

// The caller holds mutex_. The entry is erased last, because the steps before it still read its
// fields.
void NetworkCache::Drop(std::unordered_map<Key, Entry, KeyHash>::iterator entry, Released& released) {
    released.push_back(std::move(entry->second.network));
    bytes_ -= entry->second.bytes;
    recent_.erase(entry->second.recent);
    entries_.erase(entry);
}

// Holding the lock across the fork means the child's copy of the map, list and byte count is not
// caught halfway through a change.
void NetworkCache::LockBeforeFork() { mutex_.lock(); }

void NetworkCache::UnlockAfterFork(bool in_child) {
    if (in_child) {
        new (&mutex_) std::mutex();  // the old one is left as it is: it holds no resource
    } else {
        mutex_.unlock();
    }
}

std::size_t NetworkCache::Bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t NetworkCache::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

OpenedNetwork OpenThroughCache(const std::filesystem::path& host_path, NetworkCache& cache, NetworkFileReader read) {
    return OpenThroughCache(host_path.c_str(), cache, read);
}

OpenedNetwork OpenThroughCache(const char* host_path, NetworkCache& cache, NetworkFileReader read) {
    const bool caching = cache.Capacity() > 0;
    if (caching) {
        struct stat info {};
        // A failed stat or anything but a regular file goes on to the reader, whose result decides
        // what is returned.
        if (::stat(host_path, &info) == 0 && S_ISREG(info.st_mode)) {
            if (std::shared_ptr<const Network> cached = cache.Find(IdentityOf(info))) return {0, std::move(cached), {}};
        }
    }
    for (int reads = 1;; ++reads) {
        // The time is taken before the read: how long the read takes must
        // not make the file look older than it was when the read began.
        const auto started = NowAndTick();
        ReadIdentity identity;
        ReadResult result = read(host_path, &identity);
        const bool changed = identity.after != identity.before;
        // Tested before the result's error, so that a read that failed on a half-written file is
        // tried again too. Reads 1 and 2 can repeat; the third goes on whatever it saw.
        if (changed && reads < kReadsOfAChangingFile) continue;
        if (!result.Ok()) return {result.Error().code, nullptr, result.Error()};
        Network model = std::move(result).Value();
        // Done while this thread alone holds the model: from the next line on it is const and may
        // be shared.
        PrepareForFiring(model);
        auto network = std::make_shared<const Network>(std::move(model));
        if (caching && started && MayKeep(identity, started->first, started->second)) cache.Keep(identity.before, network);
        return {0, std::move(network), {}};
    }
}

}  // namespace korvid2::detail
