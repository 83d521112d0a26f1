// SPDX-License-Identifier: MIT
#include "korvid2/network_table.h"

#include <mutex>
#include <new>

#include "korvid2.h"

namespace korvid2 {
namespace {

// Generations are unique across the tables of the process, so that a
// look-up kept for a table that is gone never matches one made later at
// the same address.
std::atomic<std::uint64_t> last_generation{0};

std::uint64_t NewGeneration() { return last_generation.fetch_add(1, std::memory_order_relaxed) + 1; }

// A thread's last look-up: the reference keeps the network alive through
// the thread's firings of it without a count taken per firing, which
// (with the shared lock) cost a one-sample fire of a small network a
// tenth of its time.
struct LastFound {
    const NetworkTable* table = nullptr;
    std::uint64_t generation = 0;
    std::int16_t number = 0;
    std::shared_ptr<const Network> network;
};

LastFound& ThisThreadsLastFound() {
    thread_local LastFound last;
    return last;
}

}  // namespace

NetworkTable::NetworkTable(std::size_t capacity, std::int16_t first_number, std::int16_t last_number)
    : capacity_(capacity), first_(first_number), last_(last_number), generation_(NewGeneration()),
      next_(first_number) {}

void NetworkTable::Changed() { generation_.store(NewGeneration(), std::memory_order_release); }

std::int16_t NetworkTable::NextNumber(std::int16_t number) const {
    return number >= last_ ? first_ : static_cast<std::int16_t>(number + 1);
}

std::int16_t NetworkTable::Add(std::shared_ptr<const Network> network, std::int16_t& number) {
    std::unique_lock lock(mutex_);
    if (open_.size() >= capacity_) return KORVID2_E_TABLE_FULL;
    // The range has room for more numbers than the table holds (or the
    // search below ends after one lap), so a free number turns up.
    std::int16_t candidate = next_;
    const int range = last_ - first_ + 1;
    for (int tries = 0; tries < range; ++tries, candidate = NextNumber(candidate)) {
        if (candidate == KORVID2_NET_NOT_OPEN || open_.contains(candidate)) continue;
        open_.emplace(candidate, std::move(network));
        Changed();
        next_ = NextNumber(candidate);
        number = candidate;
        return KORVID2_OK;
    }
    return KORVID2_E_TABLE_FULL;
}

std::shared_ptr<const Network> NetworkTable::Find(std::int16_t number) const {
    std::shared_lock lock(mutex_);
    const auto found = open_.find(number);
    return found == open_.end() ? nullptr : found->second;
}

const Network* NetworkTable::FindForThisThread(std::int16_t number) const {
    LastFound& last = ThisThreadsLastFound();
    if (last.table == this && last.number == number &&
        last.generation == generation_.load(std::memory_order_acquire)) {
        return last.network.get();
    }
    std::shared_ptr<const Network> previous = std::move(last.network);  // freed after the lock is let go
    std::shared_lock lock(mutex_);
    const auto found = open_.find(number);
    last.table = this;
    last.number = number;
    last.generation = generation_.load(std::memory_order_relaxed);
    last.network = found == open_.end() ? nullptr : found->second;
    lock.unlock();
    return last.network.get();
}

std::int16_t NetworkTable::Remove(std::int16_t number) {
    std::shared_ptr<const Network> released;  // freed after the lock is let go
    std::unique_lock lock(mutex_);
    const auto found = open_.find(number);
    if (found == open_.end()) return KORVID2_E_NOT_OPEN;
    released = std::move(found->second);
    open_.erase(found);
    Changed();
    lock.unlock();
    // This thread's own last look-up lets go of a network it closes now,
    // so that the close frees it here; other threads' let go of it at
    // their next look-up.
    if (LastFound& last = ThisThreadsLastFound(); last.table == this && last.network == released) {
        last.network.reset();
        last.generation = 0;
    }
    return KORVID2_OK;
}

std::size_t NetworkTable::Size() const {
    std::shared_lock lock(mutex_);
    return open_.size();
}

void NetworkTable::LockBeforeFork() { mutex_.lock(); }

void NetworkTable::UnlockAfterFork(bool in_child) {
    if (in_child) {
        new (&mutex_) std::shared_mutex();  // the old one is left as it is: it holds no resource
    } else {
        mutex_.unlock();
    }
}

}  // namespace korvid2
