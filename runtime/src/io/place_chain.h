// SPDX-License-Identifier: MIT
// The hand-over between the parts of one parallel job whose results go
// one after another into one array: part k's place is where part k - 1's
// results end, so it is known only once the parts before it are placed.
//
// Two events meet at every part: the part is done (its results are in
// scratch of its own, or already in place when its place was known as it
// started), and its place becomes known (the part before it placed).
// Whichever of the two comes second places the part, then goes on to the
// next part if that one is done too. So no part ever waits for another:
// the parts may run in any order, on any threads, or all on one thread,
// and each is placed exactly once, in order, by the thread that completes
// its pair of events. Acquire/release on the two events makes a part's
// results (written before "done") and its place (written before
// "placed") visible to whoever places it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace korvid2::detail {

class PlaceChain {
public:
    // `parts` parts. Part 0's place, 0, is known from the start unless
    // `gated`: then it becomes known with Open (the array is made ready).
    explicit PlaceChain(std::size_t parts, bool gated = false)
        : parts_(parts), links_(std::make_unique<Link[]>(parts)) {
        if (parts > 0 && !gated) links_[0].events.store(1, std::memory_order_relaxed);
    }

    // The gate of a gated chain opens: part 0's place is 0 from now on.
    // True when part 0 is done: the caller places it now.
    bool Open() { return parts_ > 0 && Arrive(0); }

    // Whether part k's place is known (so a part may read straight into
    // place as it starts), and then that place.
    bool Known(std::size_t k) const { return links_[k].events.load(std::memory_order_acquire) != 0; }
    std::size_t At(std::size_t k) const { return links_[k].at; }

    // Part k is done. True when its place is known: the caller places it now.
    bool Done(std::size_t k) { return Arrive(k); }

    // Part k is placed and the next part's place is `next_at`. True when
    // part k + 1 exists and is done: the caller places it now. A part
    // after which nothing more is to be placed (the run ends in it, or it
    // failed) does not call this, and the chain stops there.
    bool Placed(std::size_t k, std::size_t next_at) {
        if (k + 1 >= parts_) return false;
        links_[k + 1].at = next_at;
        return Arrive(k + 1);
    }

private:
    struct Link {
        std::atomic<unsigned> events{0};
        std::size_t at = 0;  // written by whoever places the part before, before its event
    };

    // One of part k's two events: true for the second.
    bool Arrive(std::size_t k) { return links_[k].events.fetch_add(1, std::memory_order_acq_rel) == 1; }

    std::size_t parts_;
    std::unique_ptr<Link[]> links_;
};

}  // namespace korvid2::detail
