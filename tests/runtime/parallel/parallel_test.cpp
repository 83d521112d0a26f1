// SPDX-License-Identifier: MIT
// The worker pool: every part of a job runs exactly once, from one caller
// or many at once; the workers are started once and then kept; they use
// no CPU while idle; a child process after fork() gets a pool of its own.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "parallel/parallel.h"
#include "support/pool_workers.h"

namespace korvid2::detail {
namespace {

struct CountCase {
    const char* name;
    const char* setting;  // KORVID2_THREADS, or null when unset
    unsigned cpus;        // in the affinity mask
    unsigned expected;
};

class ThreadCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(ThreadCount, FollowsTheSettingAndTheAffinityMask) {
    EXPECT_EQ(ThreadCountFor(GetParam().setting, GetParam().cpus), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ThreadCount,
    ::testing::Values(CountCase{"unset_one_cpu", nullptr, 1, 1}, CountCase{"unset_three_cpus", nullptr, 3, 3},
                      CountCase{"unset_many_cpus", nullptr, 15, 15},
                      CountCase{"unset_beyond_the_cap", nullptr, 200, kMaxThreads},
                      CountCase{"one", "1", 15, 1}, CountCase{"three", "3", 15, 3},
                      CountCase{"more_than_the_mask", "12", 2, 12},  // the setting wins over the mask
                      CountCase{"beyond_the_cap", "1000", 15, kMaxThreads},
                      CountCase{"overflowing", "99999999999999999999999", 4, kMaxThreads},
                      // Not a whole number from 1 up: as if unset.
                      CountCase{"zero", "0", 4, 4}, CountCase{"empty", "", 4, 4}, CountCase{"negative", "-2", 4, 4},
                      CountCase{"leading_blank", " 2", 4, 4}, CountCase{"trailing_letter", "2x", 4, 4}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.name; });

// Runs a job of `parts` parts and checks that each ran exactly once.
void RunAndCheck(std::size_t parts) {
    std::vector<std::atomic<int>> runs(parts);
    RunInParallel(parts, [&](std::size_t k) { runs[k].fetch_add(1, std::memory_order_relaxed); });
    for (std::size_t k = 0; k < parts; ++k) ASSERT_EQ(runs[k].load(), 1) << "part " << k << " of " << parts;
}

TEST(WorkerPool, RunsEveryPartExactlyOnce) {
    for (std::size_t parts : {0, 1, 2, 3, 7, 8, 9, 64, 1000}) RunAndCheck(parts);
}

TEST(WorkerPool, CallersOnManyThreadsAtOnceEachGetTheirWholeJobDone) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                const std::size_t parts = 1 + static_cast<std::size_t>(t + round) % 17;
                std::vector<int> runs(parts, 0);  // each part writes only its own slot
                std::vector<double> out(parts * 64, 0.0);
                RunInParallel(parts, [&](std::size_t k) {
                    ++runs[k];
                    for (std::size_t i = 0; i < 64; ++i) out[k * 64 + i] = static_cast<double>(k * i);
                });
                for (std::size_t k = 0; k < parts; ++k) {
                    if (runs[k] != 1 || out[k * 64 + 63] != static_cast<double>(k * 63)) ++wrong;
                }
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(wrong.load(), 0);
}

using test::WorkersNow;

TEST(WorkerPool, StartsItsWorkersOnceAndKeepsThem) {
    if (WorkerCount() < 2) GTEST_SKIP() << "threading is off here";
    RunAndCheck(WorkerCount() * 2);
    const std::size_t after_first = WorkersNow();
    EXPECT_EQ(after_first, WorkerCount() - 1) << "the caller is the other thread";
    for (int job = 0; job < 50; ++job) RunAndCheck(WorkerCount() * 2);
    EXPECT_EQ(WorkersNow(), after_first);
}

void BusyFor(std::chrono::microseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// Right after a job its workers are awake, looking for the next one; a job
// of two threads still runs on no more than two, however many look.
TEST(WorkerPool, AJobTakesNoMoreThreadsThanItIsGivenWhileEveryWorkerIsAwake) {
    if (WorkerCount() < 3) GTEST_SKIP() << "fewer than three threads here";
    for (int round = 0; round < 20; ++round) {
        RunOnAtMost(2 * WorkerCount(), [](std::size_t) { BusyFor(std::chrono::microseconds(100)); }, WorkerCount());
        std::mutex mutex;
        std::set<std::thread::id> threads;
        RunOnAtMost(
            64,
            [&](std::size_t) {
                BusyFor(std::chrono::microseconds(20));
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            },
            2);
        ASSERT_LE(threads.size(), 2u) << "round " << round;
    }
}

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

TEST(WorkerPool, IdleWorkersUseNoCpu) {
    if (WorkerCount() < 2) GTEST_SKIP() << "threading is off here";
    RunAndCheck(WorkerCount() * 4);
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Workers that kept polling would use up to 300 ms each.
    EXPECT_LT(ProcessCpuSeconds() - before, 0.03);
}

TEST(WorkerPool, AChildAfterForkGetsAPoolOfItsOwn) {
    RunAndCheck(WorkerCount() * 2);  // the parent's pool runs
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);  // a child waiting for the parent's workers would hang
        for (int job = 0; job < 20; ++job) {
            std::vector<std::atomic<int>> runs(WorkerCount() * 3);
            RunInParallel(runs.size(), [&](std::size_t k) { runs[k].fetch_add(1); });
            for (const std::atomic<int>& count : runs) {
                if (count.load() != 1) ::_exit(1);
            }
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    RunAndCheck(WorkerCount() * 2);  // and the parent's still does
}

}  // namespace
}  // namespace korvid2::detail
