// SPDX-License-Identifier: MIT
// How many threads a job is shared among: the machine's room read from
// /proc/loadavg, and the rules for a layer and for a bulk job.
#include <atomic>
#include <climits>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "parallel/parallel.h"
#include "parallel/sharing.h"

namespace korvid2::detail {
namespace {

// Each row fixes the arithmetic: the count before the slash is the running tasks, from which the
// caller and this process's awake workers are taken, never going below 0, to give other_tasks. The
// idle CPUs are what the caller and those others leave over, again at least 0, and the fair share
// divides them by other_tasks + 1, rounding down. For "3/250" on 13 CPUs that is 3 - 1 = 2 others,
// 13 - 1 - 2 = 10 idle and 10 / 3 = 3.
TEST(MachineRoomFromLoad, IsTheIdleCpusAndAFairShareOfThem) {
    struct Case {
        const char* loadavg;
        unsigned cpus;
        unsigned own_awake;  // this process's workers not asleep
        std::optional<MachineRoom> expected;
        unsigned share;  // a fair share of the idle CPUs
    };
    for (const Case& c : {
             Case{"0.10 0.20 0.30 1/250 4242\n", 13, 0, MachineRoom{12, 0}, 12},  // the caller alone
             Case{"2.00 2.00 2.00 3/250 4242\n", 13, 0, MachineRoom{10, 2}, 3},    // two others: a third each
             Case{"8.00 8.00 8.00 8/250 4242\n", 13, 0, MachineRoom{5, 7}, 0},     // eight programs firing at once
             Case{"9.00 9.00 9.00 20/250 4242\n", 13, 0, MachineRoom{0, 19}, 0},   // more running than CPUs
             // Our own workers on their way to sleep are no other program.
             Case{"1.00 1.00 1.00 6/250 4242\n", 13, 5, MachineRoom{12, 0}, 12},
             Case{"1.00 1.00 1.00 6/250 4242\n", 13, 3, MachineRoom{10, 2}, 3},
             Case{"1.00 1.00 1.00 3/250 4242\n", 13, 7, MachineRoom{12, 0}, 12},  // read before they woke
             Case{"0.00 0.00 0.00 0/250 4242\n", 4, 0, MachineRoom{3, 0}, 3},      // a count read between tasks
             Case{"1.00 1.00 1.00 1/250 4242", 1, 0, MachineRoom{0, 0}, 0},
             Case{"garbage", 13, 0, std::nullopt, 0},
             Case{"1.00 1.00 1.00 x/250 4242", 13, 0, std::nullopt, 0},
             Case{"", 13, 0, std::nullopt, 0},
         }) {
        const std::optional<MachineRoom> got = RoomFromLoad(c.loadavg, c.cpus, c.own_awake);
        // A mismatch here ends the test, so past the continue below both optionals hold a value
        // and c.expected may be dereferenced. For text that cannot be read the share column is not
        // compared.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.loadavg;
        if (!got) continue;
        EXPECT_EQ(got->idle_cpus, c.expected->idle_cpus) << c.loadavg;
        EXPECT_EQ(got->other_tasks, c.expected->other_tasks) << c.loadavg;
        EXPECT_EQ(got->FairShare(), c.share) << c.loadavg;
    }
}


// The count grows with the products and is then cut by the workers and by the fair share plus the
// caller. On an idle machine 512 * 512 products give 2 threads and 1024 * 1024 give 8, one per
// 131072; 2048 * 2048 would give 32 and is cut to the 15 workers. With room {10, 2} the share is
// 10 / 3 = 3, and the caller makes 4. The UINT_MAX row sets no limit, and adding the caller to it
// in unsigned arithmetic would wrap to 0.
TEST(SharingRules, ALayerGetsAThreadPerSliceOfProductsWithinItsFairShare) {
    struct Case {
        const char* name;
        std::size_t products;
        unsigned workers;
        MachineRoom room;
        unsigned expected;
    };
    // Twelve idle CPUs and the caller make 13 threads, so in the rows that use this room it never
    // cuts the 8 or 13 workers.
    const MachineRoom idle{12, 0};
    for (const Case& c : {
             Case{"empty", 0, 8, idle, 1},
             Case{"below_the_threshold", kLayerSharedFrom - 1, 8, idle, 1},
             Case{"at_the_threshold", kLayerSharedFrom, 8, idle, 2},
             Case{"256_by_256", 256 * 256, 8, idle, 1},
             Case{"512_by_512", 512 * 512, 8, idle, 2},
             Case{"1024_by_1024", 1024 * 1024, 8, idle, 8},
             Case{"1024_by_1024_on_fifteen", 1024 * 1024, 15, MachineRoom{14, 0}, 8},
             Case{"2048_by_2048", 2048 * 2048, 15, MachineRoom{14, 0}, 15},
             Case{"no_more_than_the_workers", 4096 * 4096, 8, idle, 8},
             Case{"more_workers", 4096 * 4096, 13, idle, 13},
             Case{"threading_off", 4096 * 4096, 1, idle, 1},
             Case{"two_other_tasks", 4096 * 4096, 8, MachineRoom{10, 2}, 4},
             Case{"eight_programs", 4096 * 4096, 8, MachineRoom{5, 7}, 1},
             Case{"no_idle_cpu", 4096 * 4096, 8, MachineRoom{0, 0}, 1},
             Case{"load_unreadable", 4096 * 4096, 8, MachineRoom{UINT_MAX, 0}, 8},
         }) {
        EXPECT_EQ(ThreadsForLayer(c.products, c.workers, c.room), c.expected) << c.name;
    }
}

// A bulk job is all or nothing: it takes the idle CPUs plus its caller, up to the workers, or runs
// on the caller alone. The rows ask for idle CPUs of at least half the workers, rounded down, but
// for no more than 4: 9 workers accept 4 idle and get 5 threads, 15 workers also accept 4, and 3
// idle is too few for either. Other tasks do not divide the idle CPUs here, as they do for a
// layer.
TEST(SharingRules, ABulkJobTakesTheIdleCpusOrNoneWhenTooFew) {
    struct Case {
        const char* name;
        unsigned workers;
        MachineRoom room;
        unsigned expected;
    };
    for (const Case& c : {
             Case{"idle_machine", 8, {12, 0}, 8},
             Case{"as_many_as_idle", 8, {4, 5}, 5},
             Case{"fewer_than_half", 8, {3, 6}, 1},
             Case{"half_of_odd", 9, {4, 2}, 5},
             Case{"fewer_than_half_of_odd", 9, {3, 2}, 1},
             Case{"large_pool_four_idle", 15, {4, 6}, 5},
             Case{"large_pool_three_idle", 15, {3, 7}, 1},
             Case{"small_pool_half", 2, {1, 0}, 2},
             Case{"threading_off", 1, {12, 0}, 1},
             Case{"load_unreadable", 8, {UINT_MAX, 0}, 8},
         }) {
        EXPECT_EQ(ThreadsForBulkJob(c.workers, c.room), c.expected) << c.name;
    }
}

TEST(SharingRules, ALayerBelowTheThresholdRunsOnItsCallerAlone) {
    const std::thread::id caller = std::this_thread::get_id();
    // A default id belongs to no thread, so a part that never ran fails the comparison below as
    // well.
    std::vector<std::thread::id> ran(64);
    RunLayerInParallel(ran.size(), [&](std::size_t k) { ran[k] = std::this_thread::get_id(); }, kLayerSharedFrom - 1);
    for (const std::thread::id& id : ran) EXPECT_EQ(id, caller);
}

TEST(SharingRules, ALargeLayerRunsEveryPartExactlyOnceFromManyCallers) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t) {
        callers.emplace_back([&] {
            for (int round = 0; round < 100; ++round) {
                std::vector<std::atomic<int>> runs(24);
                // The counters are atomic so that a part wrongly run by two threads at once would
                // still count as 2.
                RunLayerInParallel(runs.size(), [&](std::size_t k) { runs[k].fetch_add(1); }, std::size_t{1} << 24);
                for (const std::atomic<int>& count : runs) wrong += count.load() == 1 ? 0 : 1;
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace korvid2::detail
