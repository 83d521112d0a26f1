// SPDX-License-Identifier: MIT
// How many threads the runtime's jobs use, in a process started with a
// given CPU affinity mask (taskset) or KORVID2_THREADS: each ctest entry of
// this program names the count it must find in KORVID2_TEST_THREADS.
// The count is read once per process, so each case is a process of its own.
#include <dirent.h>

#include <atomic>
#include <fstream>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parallel/parallel.h"
#include "support/pool_workers.h"

namespace korvid2::detail {
namespace {

using test::WorkersNow;

TEST(ThreadCountInProcess, IsTheOneThisProcessWasStartedWith) {
    const char* expected = std::getenv("KORVID2_TEST_THREADS");
    ASSERT_NE(expected, nullptr) << "run through ctest, which sets KORVID2_TEST_THREADS";
    const unsigned threads = static_cast<unsigned>(std::stoul(expected));
    EXPECT_EQ(WorkerCount(), threads);

    // A job of many parts starts exactly the workers that the count allows.
    EXPECT_EQ(WorkersNow(), 0u) << "no worker before the first job";
    std::vector<std::atomic<int>> runs(64);
    RunInParallel(runs.size(), [&](std::size_t k) { runs[k].fetch_add(1); });
    for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 1);
    EXPECT_EQ(WorkersNow(), threads - 1);
}

}  // namespace
}  // namespace korvid2::detail
