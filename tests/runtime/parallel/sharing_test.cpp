// SPDX-License-Identifier: MIT
// The choice of how many threads a kind of job is shared among, fed with
// made-up timings (a model machine: seconds per unit of work for each
// thread count), so that no test here depends on the speed of this one.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "parallel/parallel.h"
#include "parallel/sharing.h"

namespace korvid2::detail {
namespace {

using Steps = Sharing::Steps;

std::vector<unsigned> StepsOf(Steps steps, unsigned most) {
    std::array<unsigned, Sharing::kMostSteps> storage;
    const std::span<const unsigned> got = Sharing::StepsFor(steps, most, storage);
    return {got.begin(), got.end()};
}

TEST(SharingSteps, AreOneAllAndThePowersOfTwoBetween) {
    struct Case {
        Steps steps;
        unsigned most;
        std::vector<unsigned> expected;
    };
    for (const Case& c : {Case{Steps::AllOrOne, 8, {1, 8}}, Case{Steps::AllOrOne, 1, {1}},
                          Case{Steps::Halving, 1, {1}}, Case{Steps::Halving, 2, {1, 2}},
                          Case{Steps::Halving, 3, {1, 2, 3}}, Case{Steps::Halving, 8, {1, 2, 4, 8}},
                          Case{Steps::Halving, 13, {1, 2, 4, 8, 13}},
                          Case{Steps::Halving, kMaxThreads, {1, 2, 4, 8, 16, 32, 64}}}) {
        EXPECT_EQ(StepsOf(c.steps, c.most), c.expected) << "most " << c.most;
    }
}

TEST(SharingSteps, AJobWithoutRoomForItsStepRunsOnFewerThreads) {
    struct Case {
        Steps steps;
        unsigned threads, room, expected;
    };
    for (const Case c : {
             // A layer: the largest step that fits.
             Case{Steps::Halving, 8, 7, 8}, Case{Steps::Halving, 8, 12, 8}, Case{Steps::Halving, 8, 6, 4},
             Case{Steps::Halving, 8, 2, 2}, Case{Steps::Halving, 4, 7, 4}, Case{Steps::Halving, 2, 0, 1},
             Case{Steps::Halving, 1, 7, 1},
             // An opening job: the room there is, but not less than half the workers.
             Case{Steps::AllOrOne, 8, 7, 8}, Case{Steps::AllOrOne, 8, 4, 5}, Case{Steps::AllOrOne, 8, 3, 1},
             Case{Steps::AllOrOne, 1, 7, 1},
         }) {
        EXPECT_EQ(Sharing(c.steps).Fitting(c.threads, c.room, 8), c.expected)
            << c.threads << " threads, room for " << c.room;
    }
}

TEST(SharingChoice, MoreThreadsMustPayForThemselves) {
    struct Case {
        const char* name;
        Steps steps;
        std::vector<unsigned> threads;
        std::vector<double> seconds;  // per step; 0: not timed
        std::size_t expected;         // the step chosen
    };
    const std::vector<unsigned> halving{1, 2, 4, 8};
    const std::vector<unsigned> all_or_one{1, 8};
    for (const Case& c : {
             Case{"scales_with_the_threads", Steps::Halving, halving, {1.0, 0.5, 0.25, 0.125}, 3},
             Case{"gains_little_past_four", Steps::Halving, halving, {1.0, 0.6, 0.45, 0.40}, 2},
             Case{"bound_by_memory", Steps::Halving, halving, {1.0, 0.9, 0.85, 0.84}, 0},
             Case{"slower_shared", Steps::Halving, halving, {1.0, 1.3, 1.6, 2.0}, 0},
             Case{"two_is_best", Steps::Halving, halving, {1.0, 0.7, 0.9, 1.2}, 1},
             // A 20% gain for a doubling only just does not pay: a tie goes to fewer threads.
             Case{"a_tie", Steps::Halving, {1, 2}, {1.2, 1.0}, 0},
             Case{"steps_not_timed_are_skipped", Steps::Halving, halving, {1.0, 0.0, 0.0, 0.3}, 3},
             Case{"nothing_timed_means_all", Steps::Halving, halving, {0.0, 0.0, 0.0, 0.0}, 3},
             Case{"all_or_one_worthwhile", Steps::AllOrOne, all_or_one, {1.0, 0.8}, 1},
             Case{"all_or_one_not_worthwhile", Steps::AllOrOne, all_or_one, {1.0, 0.9}, 0},
         }) {
        EXPECT_EQ(Sharing::Cheapest(c.steps, c.threads, c.seconds), c.expected) << c.name;
    }
}

// A model machine: seconds per unit of work for each thread count.
using Machine = std::map<unsigned, double>;

// Runs `jobs` jobs as the policy says; returns how many ran on each
// thread count.
std::map<unsigned, int> RunJobs(Sharing& sharing, unsigned most, int jobs, const Machine& machine) {
    std::map<unsigned, int> used;
    for (int job = 0; job < jobs; ++job) {
        const unsigned threads = sharing.Threads(most);
        EXPECT_TRUE(machine.contains(threads)) << threads << " threads is not a step";
        sharing.Record(threads, most, machine.at(threads));
        ++used[threads];
    }
    return used;
}

TEST(SharingChoice, ANewKindOfJobIsTimedOnAllThreadsFirstThenOnFewer) {
    Sharing sharing(Steps::Halving);
    std::vector<unsigned> asked;
    for (int job = 0; job < 8; ++job) {
        asked.push_back(sharing.Threads(8));
        sharing.Record(asked.back(), 8, 1.0);
    }
    // Each step twice, since the first job of each is left out.
    EXPECT_EQ(asked, (std::vector<unsigned>{8, 8, 4, 4, 2, 2, 1, 1}));
}

TEST(SharingChoice, SettlesOnTheCheapestStepAndStillLooksAtItsNeighbours) {
    struct Case {
        const char* name;
        Machine machine;
        unsigned best;
    };
    for (const Case& c : {
             Case{"scales", {{1, 1.0}, {2, 0.5}, {4, 0.26}, {8, 0.14}}, 8},
             Case{"knee_at_four", {{1, 1.0}, {2, 0.55}, {4, 0.35}, {8, 0.33}}, 4},
             Case{"bound_by_memory", {{1, 1.0}, {2, 0.95}, {4, 0.93}, {8, 0.92}}, 1},
             Case{"crowded", {{1, 1.0}, {2, 1.4}, {4, 2.0}, {8, 3.0}}, 1},
         }) {
        Sharing sharing(Steps::Halving);
        RunJobs(sharing, 8, 100, c.machine);  // timing every step, and settling
        const std::map<unsigned, int> used = RunJobs(sharing, 8, 2000, c.machine);
        EXPECT_GT(used.at(c.best), 1950) << c.name;
        int others = 0;
        for (const auto& [threads, count] : used) others += threads == c.best ? 0 : count;
        EXPECT_GT(others, 0) << c.name << ": now and then another step is timed";
    }
}

TEST(SharingChoice, FollowsTheMachineWhenItChanges) {
    const Machine quiet{{1, 1.0}, {2, 0.5}, {4, 0.26}, {8, 0.14}};
    const Machine busy{{1, 1.0}, {2, 1.1}, {4, 1.5}, {8, 2.5}};  // other programs keep the workers waiting
    Sharing sharing(Steps::Halving);
    RunJobs(sharing, 8, 3000, quiet);
    EXPECT_GT(RunJobs(sharing, 8, 1000, quiet).at(8), 950);
    RunJobs(sharing, 8, 100, busy);  // the chosen step's own timings show the change at once
    EXPECT_GT(RunJobs(sharing, 8, 1000, busy).at(1), 950);
    // Quiet again: only the rare looks can show it, each better one repeated at once.
    RunJobs(sharing, 8, 4000, quiet);
    EXPECT_GT(RunJobs(sharing, 8, 1000, quiet).at(8), 950);
}

TEST(SharingChoice, LooksLessOftenWhileTheChoiceStaysButAtLeastEvery1024Jobs) {
    const Machine machine{{1, 1.0}, {2, 1.5}, {4, 2.0}, {8, 3.0}};
    Sharing sharing(Steps::Halving);
    RunJobs(sharing, 8, 100, machine);
    std::vector<int> gaps;     // jobs on the chosen step between looks
    std::vector<int> lengths;  // jobs of each look
    int since = 0;
    for (int job = 0; job < 20000; ++job) {
        const unsigned threads = sharing.Threads(8);
        sharing.Record(threads, 8, machine.at(threads));
        if (threads == 1) {
            ++since;
        } else if (since > 0 || lengths.empty()) {
            gaps.push_back(since);
            lengths.push_back(1);
            since = 0;
        } else {
            ++lengths.back();
        }
    }
    ASSERT_GT(gaps.size(), 5u);
    EXPECT_LT(gaps[1], gaps.back()) << "the looks grow rarer";
    for (const int gap : gaps) EXPECT_LE(gap, 1024);
    for (const int length : lengths) EXPECT_EQ(length, 2) << "a look is two jobs, the first left out";
}

TEST(SharingChoice, ALookCountsNotItsFirstJobWhoseWorkersWakeSlowly) {
    // Sharing pays (twice as fast per doubling), but the first job after a
    // while on fewer threads takes three times as long.
    const Machine quiet{{1, 1.0}, {2, 0.5}, {4, 0.25}, {8, 0.125}};
    const Machine busy{{1, 1.0}, {2, 1.5}, {4, 2.0}, {8, 3.0}};
    Sharing sharing(Steps::Halving);
    RunJobs(sharing, 8, 2000, busy);
    unsigned previous = 1;
    int shared = 0;
    for (int job = 0; job < 3000; ++job) {
        const unsigned threads = sharing.Threads(8);
        sharing.Record(threads, 8, quiet.at(threads) * (threads > previous ? 3.0 : 1.0));
        previous = threads;
        shared += job >= 2000 && threads == 8 ? 1 : 0;
    }
    EXPECT_GT(shared, 950) << "of the last 1000 jobs";
}

TEST(SharingChoice, OneJobThatWasSlowDoesNotChangeTheChoice) {
    const Machine machine{{1, 1.0}, {2, 0.5}, {4, 0.26}, {8, 0.14}};
    Sharing sharing(Steps::Halving);
    RunJobs(sharing, 8, 200, machine);
    ASSERT_EQ(sharing.Threads(8), 8u);
    sharing.Record(8, 8, 50.0);  // a job whose threads were kept waiting
    EXPECT_EQ(sharing.Threads(8), 8u) << "a median of the last few timings";
}

TEST(SharingChoice, AJobOnItsCallerAloneStaysThere) {
    Sharing sharing(Steps::Halving);
    RunJobs(sharing, WorkerCount(), 100, {{1, 1.0}, {2, 2.0}, {4, 2.0}, {8, 2.0}, {WorkerCount(), 2.0}});
    ASSERT_EQ(sharing.Threads(WorkerCount()), 1u);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::thread::id> ran(64);
    RunInParallel(ran.size(), [&](std::size_t k) { ran[k] = std::this_thread::get_id(); }, &sharing);
    for (const std::thread::id& id : ran) EXPECT_EQ(id, caller);
}

TEST(SharingChoice, CallersOnManyThreadsShareOnePolicy) {
    Sharing sharing(Steps::Halving);
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t) {
        callers.emplace_back([&] {
            for (int round = 0; round < 100; ++round) {
                std::vector<int> runs(24, 0);
                RunInParallel(runs.size(), [&](std::size_t k) { ++runs[k]; }, &sharing, 24.0);
                for (const int count : runs) wrong += count == 1 ? 0 : 1;
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(SharingChoice, AChildForkedWhileAnotherThreadHeldThePolicyStillRunsItsJobs) {
    Sharing sharing(Steps::Halving);
    std::atomic<bool> stop{false};
    std::thread busy([&] {  // holds the policy a good part of the time
        while (!stop.load(std::memory_order_relaxed)) {
            const unsigned threads = sharing.Threads(8);
            sharing.Record(threads, 8, 1.0 / threads);
        }
    });
    for (int child_number = 0; child_number < 20; ++child_number) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(10);  // a child waiting for the policy would hang
            for (int job = 0; job < 200; ++job) {
                const unsigned threads = sharing.Threads(8);
                if (threads < 1 || threads > 8) ::_exit(1);
                sharing.Record(threads, 8, 1.0);
            }
            std::vector<int> runs(16, 0);
            RunInParallel(runs.size(), [&](std::size_t k) { ++runs[k]; }, &sharing, 16.0);
            for (const int count : runs) {
                if (count != 1) ::_exit(2);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    stop = true;
    busy.join();
}

}  // namespace
}  // namespace korvid2::detail
