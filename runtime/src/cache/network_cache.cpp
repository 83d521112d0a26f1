// SPDX-License-Identifier: MIT
#include "cache/network_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <variant>

#include "korvid2/fire.h"
#include "korvid2/numbers.h"
#include "korvid2/reader.h"

namespace korvid2::detail {
namespace {

template <class T>
std::size_t BytesOf(const std::vector<T>& values) {
    return values.capacity() * sizeof(T);
}

std::size_t BytesOf(const std::vector<std::string>& names) {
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

bool SettledNow(const FileIdentity& identity) {
    timespec now{};
    timespec tick{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || ::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) return false;
    return HasSettled(identity, now, tick);
}

}  // namespace

std::size_t CacheCapacityFor(const char* setting) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    constexpr std::size_t kLargest = (std::size_t{1} << 40) / kMiB;  // 1 TiB: no more is meant
    std::size_t megabytes = 0;
    if (setting == nullptr || !ParseCount(setting, megabytes)) return kDefaultCacheMegabytes * kMiB;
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
    const bool whole_seconds = identity.modified_nanoseconds == 0 && identity.changed_nanoseconds == 0;
    const std::int64_t granularity = whole_seconds ? std::int64_t{2'000'000'000} : Nanoseconds(tick.tv_sec, tick.tv_nsec);
    // Two ticks, since the coarse clock itself lags the real one by up to one.
    const std::int64_t changed = Nanoseconds(identity.changed_seconds, identity.changed_nanoseconds);
    const std::int64_t modified = Nanoseconds(identity.modified_seconds, identity.modified_nanoseconds);
    const std::int64_t current = Nanoseconds(now.tv_sec, now.tv_nsec);
    return current - changed > 2 * granularity && current - modified > 2 * granularity;
}

std::shared_ptr<const Network> NetworkCache::Find(const FileIdentity& identity) {
    Released released;
    std::unique_lock lock(mutex_);
    const auto found = entries_.find(Key{identity.device, identity.inode});
    if (found == entries_.end()) return nullptr;
    if (!(found->second.identity == identity)) {
        Drop(found, released);
        lock.unlock();
        return nullptr;
    }
    recent_.splice(recent_.begin(), recent_, found->second.recent);
    return found->second.network;
}

void NetworkCache::Keep(const FileIdentity& identity, std::shared_ptr<const Network> network) {
    const std::size_t bytes = FootprintOf(*network);
    Released released;
    std::unique_lock lock(mutex_);
    const Key key{identity.device, identity.inode};
    if (const auto found = entries_.find(key); found != entries_.end()) Drop(found, released);
    if (bytes > capacity_) return;
    while (bytes_ + bytes > capacity_ && !recent_.empty()) Drop(entries_.find(recent_.back()), released);
    recent_.push_front(key);
    try {
        entries_.emplace(key, Entry{identity, std::move(network), bytes, recent_.begin()});
    } catch (...) {
        recent_.pop_front();
        throw;
    }
    bytes_ += bytes;
}

void NetworkCache::Drop(std::unordered_map<Key, Entry, KeyHash>::iterator entry, Released& released) {
    released.push_back(std::move(entry->second.network));
    bytes_ -= entry->second.bytes;
    recent_.erase(entry->second.recent);
    entries_.erase(entry);
}

std::size_t NetworkCache::Bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t NetworkCache::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

OpenedNetwork OpenThroughCache(const std::filesystem::path& host_path, NetworkCache& cache) {
    return OpenThroughCache(host_path.c_str(), cache);
}

OpenedNetwork OpenThroughCache(const char* host_path, NetworkCache& cache) {
    const bool caching = cache.Capacity() > 0;
    if (caching) {
        struct stat info {};
        if (::stat(host_path, &info) == 0 && S_ISREG(info.st_mode)) {
            if (std::shared_ptr<const Network> cached = cache.Find(IdentityOf(info))) return {0, std::move(cached), {}};
        }
    }
    FileIdentity identity;
    ReadResult read = ReadNetworkFile(host_path, &identity);
    if (!read.Ok()) return {read.Error().code, nullptr, read.Error()};
    Network model = std::move(read).Value();
    PrepareForFiring(model);
    auto network = std::make_shared<const Network>(std::move(model));
    if (caching && SettledNow(identity)) cache.Keep(identity, network);
    return {0, std::move(network), {}};
}

}  // namespace korvid2::detail
