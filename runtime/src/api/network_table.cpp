// SPDX-License-Identifier: MIT
#include "korvid2/network_table.h"

#include <mutex>
#include <new>

#include "korvid2.h"

namespace korvid2 {

NetworkTable::NetworkTable(std::size_t capacity, std::int16_t first_number, std::int16_t last_number)
    : capacity_(capacity), first_(first_number), last_(last_number), next_(first_number) {}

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

std::int16_t NetworkTable::Remove(std::int16_t number) {
    std::shared_ptr<const Network> released;  // freed after the lock is let go
    std::unique_lock lock(mutex_);
    const auto found = open_.find(number);
    if (found == open_.end()) return KORVID2_E_NOT_OPEN;
    released = std::move(found->second);
    open_.erase(found);
    lock.unlock();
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
