// SPDX-License-Identifier: MIT
// The table of open networks: numbering, capacity, reuse, unknown numbers.
#include <gtest/gtest.h>

#include <semaphore>
#include <thread>

#include "korvid2.h"
#include "korvid2/network_table.h"

namespace korvid2 {
namespace {

std::shared_ptr<const Network> SomeNetwork() { return std::make_shared<const Network>(); }

// Adds (+) or removes (-n) networks and checks each number handed out.
struct Step {
    char action;             // '+' add, '-' remove
    std::int16_t number;     // expected number for '+', number to remove for '-'
    std::int16_t code = 0;   // expected result
};

struct NumberingCase {
    const char* name;
    std::size_t capacity;
    std::int16_t first, last;
    std::vector<Step> steps;
};

void PrintTo(const NumberingCase& c, std::ostream* os) { *os << c.name; }

class NumberingTest : public ::testing::TestWithParam<NumberingCase> {};

TEST_P(NumberingTest, HandsOutTheExpectedNumbers) {
    const NumberingCase& c = GetParam();
    NetworkTable table(c.capacity, c.first, c.last);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1));
        if (step.action == '+') {
            std::int16_t number = 555;
            EXPECT_EQ(table.Add(SomeNetwork(), number), step.code);
            EXPECT_EQ(number, step.code == 0 ? step.number : 555);
        } else {
            EXPECT_EQ(table.Remove(step.number), step.code);
        }
    }
}

constexpr std::int16_t kFull = KORVID2_E_TABLE_FULL;
constexpr std::int16_t kNotOpen = KORVID2_E_NOT_OPEN;

INSTANTIATE_TEST_SUITE_P(
    Table, NumberingTest,
    ::testing::Values(
        NumberingCase{"counts_up_from_one", 4, 1, 32767, {{'+', 1}, {'+', 2}, {'+', 3}}},
        NumberingCase{"full_at_capacity", 2, 1, 32767, {{'+', 1}, {'+', 2}, {'+', 0, kFull}, {'-', 1}, {'+', 3}}},
        NumberingCase{"closed_number_comes_back_after_a_lap", 2, 1, 3,
                      {{'+', 1}, {'+', 2}, {'-', 1}, {'+', 3}, {'-', 2}, {'+', 1}, {'-', 3}, {'+', 2}}},
        NumberingCase{"wraps_skipping_open_numbers", 3, 1, 4,
                      {{'+', 1}, {'+', 2}, {'+', 3}, {'-', 2}, {'+', 4}, {'-', 4}, {'+', 2}}},
        NumberingCase{"skips_minus_992", 10, -994, -990,
                      {{'+', -994}, {'+', -993}, {'+', -991}, {'+', -990}, {'+', 0, kFull}, {'-', -993}, {'+', -993}}},
        NumberingCase{"wraps_at_the_top_of_the_range", 2, 32766, 32767,
                      {{'+', 32766}, {'+', 32767}, {'-', 32766}, {'+', 32766}}},
        NumberingCase{"unknown_numbers", 2, 1, 100,
                      {{'-', 1, kNotOpen}, {'+', 1}, {'-', 2, kNotOpen}, {'-', -992, kNotOpen}, {'-', 1}, {'-', 1, kNotOpen}}}),
    [](const ::testing::TestParamInfo<NumberingCase>& info) { return info.param.name; });

TEST(NetworkTable, FindGivesTheStoredNetworkUntilRemoved) {
    NetworkTable table(4);
    const auto network = SomeNetwork();
    std::int16_t number = 0;
    ASSERT_EQ(table.Add(network, number), 0);
    EXPECT_EQ(table.Find(number), network);
    EXPECT_EQ(table.Find(static_cast<std::int16_t>(number + 1)), nullptr);
    EXPECT_EQ(table.Size(), 1u);
    const auto held = table.Find(number);
    EXPECT_EQ(table.Remove(number), 0);
    EXPECT_EQ(table.Find(number), nullptr);
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(held.use_count(), 2);  // the caller's reference outlives the removal
}

// The look-up kept per thread follows every change: a number closed and
// handed out again names the new network, another table's same number is
// its own, and a close on the thread that fired the network frees it.
TEST(NetworkTable, ThisThreadsLookUpFollowsAddsAndRemoves) {
    NetworkTable table(1, 1, 1);  // one number, so that it comes back at once
    NetworkTable other(1, 1, 1);
    auto first = SomeNetwork();
    const std::weak_ptr<const Network> first_alive = first;
    const auto second = SomeNetwork();
    const auto others = SomeNetwork();
    std::int16_t number = 0, other_number = 0;
    ASSERT_EQ(table.Add(std::move(first), number), 0);
    ASSERT_EQ(other.Add(others, other_number), 0);
    ASSERT_EQ(number, other_number);
    EXPECT_EQ(table.FindForThisThread(number), first_alive.lock().get());
    EXPECT_EQ(table.FindForThisThread(number), first_alive.lock().get());
    EXPECT_EQ(other.FindForThisThread(number), others.get());
    EXPECT_EQ(table.FindForThisThread(static_cast<std::int16_t>(number + 1)), nullptr);
    EXPECT_EQ(table.FindForThisThread(number), first_alive.lock().get());
    ASSERT_EQ(table.Remove(number), 0);
    EXPECT_TRUE(first_alive.expired());
    EXPECT_EQ(table.FindForThisThread(number), nullptr);
    ASSERT_EQ(table.Add(second, number), 0);
    ASSERT_EQ(number, 1);
    EXPECT_EQ(table.FindForThisThread(number), second.get());
}

// A network closed by another thread stays alive for the thread that
// looked it up until that thread's next look-up, which finds it gone.
TEST(NetworkTable, ACloseElsewhereLeavesAFiringThreadsNetworkAlive) {
    NetworkTable table(4);
    auto network = SomeNetwork();
    const std::weak_ptr<const Network> alive = network;
    std::int16_t number = 0;
    ASSERT_EQ(table.Add(std::move(network), number), 0);
    std::binary_semaphore found{0}, removed{0};
    const Network* seen = nullptr;
    const Network* seen_after = reinterpret_cast<const Network*>(&table);
    std::thread firing([&] {
        seen = table.FindForThisThread(number);
        found.release();
        removed.acquire();
        seen_after = table.FindForThisThread(number);
        found.release();
        removed.acquire();
    });
    found.acquire();
    ASSERT_EQ(table.Remove(number), 0);
    EXPECT_FALSE(alive.expired());
    EXPECT_EQ(seen, alive.lock().get());
    removed.release();
    found.acquire();
    EXPECT_EQ(seen_after, nullptr);
    EXPECT_TRUE(alive.expired());
    removed.release();
    firing.join();
}

TEST(NetworkTable, FullLapOfTheDefaultRangeNeverGivesMinus992) {
    NetworkTable table(1);
    std::int16_t previous = 0;
    for (int i = 0; i < 70000; ++i) {
        std::int16_t number = 0;
        ASSERT_EQ(table.Add(SomeNetwork(), number), 0);
        ASSERT_GE(number, 1);
        ASSERT_EQ(number, previous == 32767 ? 1 : previous + 1);
        ASSERT_EQ(table.Remove(number), 0);
        previous = number;
    }
}

}  // namespace
}  // namespace korvid2
