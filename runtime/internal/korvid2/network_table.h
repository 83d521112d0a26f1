// SPDX-License-Identifier: MIT
// The table of open networks and the numbers that name them.
//
// Numbers count up from the range's first value; each open takes the next
// number that is free, wrapping to the first after the last, and skipping
// -992 (which means "no network open") and numbers still open. A closed
// number therefore comes back only after the rest of the range has been
// handed out. The default range is 1 to 32767.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <unordered_map>

#include "korvid2/network.h"

namespace korvid2 {

class NetworkTable {
public:
    explicit NetworkTable(std::size_t capacity = kDefaultTableCapacity,
                          std::int16_t first_number = 1, std::int16_t last_number = 32767);

    // Stores the network and writes its new number to `number`.
    // Returns 0, or KORVID2_E_TABLE_FULL (number untouched).
    std::int16_t Add(std::shared_ptr<const Network> network, std::int16_t& number);
    // The network with that number, or null. The caller's reference keeps
    // the network alive even if it is closed meanwhile.
    std::shared_ptr<const Network> Find(std::int16_t number) const;
    // The network with that number, or null, for a firing on this thread:
    // no lock and no count taken while no network was added to or removed
    // from the table since this thread's last look-up here. The network
    // stays alive until this thread's next look-up here, its Remove of
    // that network, or its end, even if it is closed meanwhile.
    const Network* FindForThisThread(std::int16_t number) const;
    // Returns 0, or KORVID2_E_NOT_OPEN.
    std::int16_t Remove(std::int16_t number);
    std::size_t Size() const;
    std::size_t Capacity() const { return capacity_; }

    // Around fork() (pthread_atfork): the lock is taken before it, so that
    // the child's copy of the table is whole, and let go after it; in the
    // child by making the lock afresh, since the thread that took it is not
    // the child's one thread as the lock knows it.
    void LockBeforeFork();
    void UnlockAfterFork(bool in_child);

private:
    std::int16_t NextNumber(std::int16_t number) const;

    const std::size_t capacity_;
    const std::int16_t first_;
    const std::int16_t last_;
    // Changed (to a value no table of the process had before) by every
    // Add and Remove, under the lock: a thread's last look-up is still
    // the table's answer while it is unchanged.
    void Changed();

    mutable std::shared_mutex mutex_;
    std::atomic<std::uint64_t> generation_;
    std::unordered_map<std::int16_t, std::shared_ptr<const Network>> open_;
    std::int16_t next_;
};

}  // namespace korvid2
