// SPDX-License-Identifier: MIT
// The hand-over between the parts of a long run: whatever the order the
// parts run in, on one thread or many, each is placed exactly once, in
// order, at the end of the parts before it, and no part waits.
#include "io/place_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace korvid2::detail {
namespace {

// Parts of the given sizes (a part of size s holds s values), run as a
// job would run them; `gated`: the array is made ready by one more event.
class ChainJob {
public:
    ChainJob(std::vector<std::size_t> sizes, bool gated)
        : sizes_(std::move(sizes)), chain_(sizes_.size(), gated), placed_(sizes_.size()), at_(sizes_.size()) {
        for (auto& count : placed_) count.store(0);
    }

    std::size_t Parts() const { return sizes_.size(); }

    // What a part does: it reads whether its place is known, "converts",
    // and places itself and whatever follows when it completes the pair.
    void RunPart(std::size_t k) {
        if (chain_.Known(k)) {
            const std::size_t at = chain_.At(k);
            EXPECT_EQ(at, Expected(k)) << "part " << k << " started with a wrong place";
        }
        if (chain_.Done(k)) PlaceFrom(k);
    }

    void OpenGate() {
        if (chain_.Open()) PlaceFrom(0);
    }

    // Every part placed once, at the sum of the sizes before it.
    void ExpectAllPlacedOnce() const {
        for (std::size_t k = 0; k < sizes_.size(); ++k) {
            EXPECT_EQ(placed_[k].load(), 1u) << "part " << k;
            EXPECT_EQ(at_[k], Expected(k)) << "part " << k;
        }
    }

private:
    std::size_t Expected(std::size_t k) const {
        return std::accumulate(sizes_.begin(), sizes_.begin() + static_cast<std::ptrdiff_t>(k), std::size_t{0});
    }

    void PlaceFrom(std::size_t k) {
        for (;; ++k) {
            const std::size_t at = chain_.At(k);
            at_[k] = at;
            placed_[k].fetch_add(1);
            if (!chain_.Placed(k, at + sizes_[k])) return;
        }
    }

    std::vector<std::size_t> sizes_;
    PlaceChain chain_;
    std::vector<std::atomic<unsigned>> placed_;
    std::vector<std::size_t> at_;
};

struct ChainCase {
    const char* name;
    std::vector<std::size_t> sizes;
    bool gated;
};

class PlaceChainTest : public testing::TestWithParam<ChainCase> {};

// Every order of the events on one thread (the gate, when there is one,
// is one more event among the parts'): none waits, each part is placed.
TEST_P(PlaceChainTest, EveryOrderOnOneThreadPlacesEachPartOnce) {
    const ChainCase& c = GetParam();
    const std::size_t gate = c.sizes.size();  // the gate's event, when gated
    std::vector<std::size_t> order(c.sizes.size() + (c.gated ? 1 : 0));
    std::iota(order.begin(), order.end(), std::size_t{0});
    do {
        ChainJob job(c.sizes, c.gated);
        for (const std::size_t event : order) {
            if (event == gate) {
                job.OpenGate();
            } else {
                job.RunPart(event);
            }
        }
        job.ExpectAllPlacedOnce();
        if (testing::Test::HasFailure()) return;
    } while (std::next_permutation(order.begin(), order.end()));
}

// Threads taking the parts in shuffled orders, many times over.
TEST_P(PlaceChainTest, ThreadsInAnyOrderPlaceEachPartOnce) {
    const ChainCase& c = GetParam();
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        ChainJob job(c.sizes, c.gated);
        std::vector<std::size_t> order(c.sizes.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::shuffle(order.begin(), order.end(), random);
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t i = next.fetch_add(1); i < order.size(); i = next.fetch_add(1)) job.RunPart(order[i]);
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) threads.emplace_back(work);
        if (c.gated) job.OpenGate();
        work();
        for (std::thread& thread : threads) thread.join();
        job.ExpectAllPlacedOnce();
        if (testing::Test::HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chains, PlaceChainTest,
    testing::Values(ChainCase{"one_part", {5}, false}, ChainCase{"one_part_gated", {5}, true},
                    ChainCase{"six_parts", {3, 0, 7, 1, 4, 2}, false},
                    ChainCase{"six_parts_gated", {3, 0, 7, 1, 4, 2}, true},
                    ChainCase{"empty_parts", {0, 0, 0, 0, 0}, true}),
    [](const testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

}  // namespace
}  // namespace korvid2::detail
