// SPDX-License-Identifier: MIT
// fork() while other threads open, fire and close: every child can open,
// fire and close at once (its own networks and those its parent left
// open), and its pool runs a shared layer, wherever the parent's threads
// were at the fork. Linked to the shared library alone, as programs are.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2.h"
#include "support/test_support.h"

namespace korvid2 {
namespace {
namespace fs = std::filesystem;

using Block = std::array<double, KORVID2_SLOTS>;

// 10 inputs, layers of 512 and 512 (the second large enough to be shared
// among threads) and one output.
std::string LayeredText() {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> digit(-9, 9);
    std::string text = "KORVID2-DEF 1\ninputs 10\n";
    const auto layer = [&](int size, int inputs, const char* activation) {
        text += "layer " + std::to_string(size) + " " + activation + "\n weights";
        for (int k = 0; k < size * inputs; ++k) text += " 0.0" + std::to_string(digit(rng) + 10);
        text += "\n biases";
        for (int k = 0; k < size; ++k) text += " 0.1";
        text += "\n";
    };
    layer(512, 10, "tanh");
    layer(512, 512, "tanh");
    layer(1, 512, "linear");
    return text + "end\n";
}

// What a child found wrong, as its exit status.
enum ChildFailure { kOpen = 1, kFire = 2, kClose = 3, kInherited = 4 };

// Opens, fires and closes; 0 or what failed. `out[0]` is the first output.
int OpenFireClose(const fs::path& file, const Block& in, Block& out) {
    std::int16_t number = 0, inputs = 0, outputs = 0;
    if (OPENNET(file.c_str(), &number, &inputs, &outputs) != KORVID2_OK) return kOpen;
    if (FIRENET(&number, in.data(), out.data()) != KORVID2_OK) return kFire;
    if (CLOSENET(&number) != KORVID2_OK) return kClose;
    return 0;
}

int OpenFireClose(const fs::path& file, const Block& in, double expected) {
    Block out{};
    const int failure = OpenFireClose(file, in, out);
    return failure == 0 && out[0] != expected ? kFire : failure;
}

// AddressSanitizer's allocator (GCC 12's runtime) takes locks of its own
// that fork() does not release: a child forked while another thread
// allocates can hang in its first allocation, whatever the runtime does.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAllocatorSurvivesFork = false;
#else
constexpr bool kAllocatorSurvivesFork = true;
#endif

TEST(Fork, AChildForkedWhileEightThreadsUseTheRuntimeOpensFiresAndCloses) {
    if (!kAllocatorSurvivesFork) GTEST_SKIP() << "AddressSanitizer's allocator keeps its locks across fork()";
    const test::TempDir dir;
    const fs::path toy = dir.Write("toy.def", test::kToyNetwork);
    const fs::path layered = dir.Write("layered.def", LayeredText());
    Block in{}, toy_out{}, layered_out{};
    for (int k = 0; k < 10; ++k) in[k] = 0.1 * k - 0.3;
    ASSERT_EQ(OpenFireClose(toy, in, toy_out), 0);
    ASSERT_EQ(OpenFireClose(layered, in, layered_out), 0);

    std::int16_t inherited = 0, inputs = 0, outputs = 0;
    ASSERT_EQ(OPENNET(toy.c_str(), &inherited, &inputs, &outputs), KORVID2_OK);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> hammers;
    for (int t = 0; t < 8; ++t) {
        hammers.emplace_back([&, t] {
            while (!stop.load(std::memory_order_relaxed)) {
                // Half the threads open and close (the table's and the
                // cache's locks), half fire the large network (the pool).
                const bool large = t % 2 == 1;
                if (OpenFireClose(large ? layered : toy, in, large ? layered_out[0] : toy_out[0]) != 0) ++failures;
            }
        });
    }
    for (int child_number = 0; child_number < 100; ++child_number) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(20);  // a child waiting for a lock its parent's threads held would hang
            int failure = OpenFireClose(toy, in, toy_out[0]);
            if (failure == 0) failure = OpenFireClose(layered, in, layered_out[0]);
            Block out{};
            if (failure == 0 && (FIRENET(&inherited, in.data(), out.data()) != KORVID2_OK || out[0] != toy_out[0])) {
                failure = kInherited;
            }
            ::_exit(failure);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "child " << child_number << " was killed by signal " << WTERMSIG(status);
        ASSERT_EQ(WEXITSTATUS(status), 0) << "child " << child_number;
    }
    stop = true;
    for (std::thread& hammer : hammers) hammer.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(CLOSENET(&inherited), KORVID2_OK);
}

}  // namespace
}  // namespace korvid2
