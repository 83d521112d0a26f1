// SPDX-License-Identifier: MIT
// The C interface as programs use it: open, fire, close by file name and
// network number; what failures leave untouched; several threads at once.
#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "korvid2.h"
#include "korvid2/fire.h"
#include "korvid2/reader.h"
#include "support/test_support.h"

namespace korvid2 {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

using Block = std::array<double, KORVID2_SLOTS>;

// Blocks prefilled with a value the network would not give serve as a witness: comparing one with
// the same Filled(...) afterwards shows that no slot was written.
Block Filled(double value) {
    Block block;
    block.fill(value);
    return block;
}

// Each test gets a fresh fixture, so its files are its own. The table of open networks belongs to
// the process instead: a test that leaves a number open takes an entry from
// TableFillsUpAndEmptiesAgain, which needs all 4096 when both run in one process.
class CApiTest : public ::testing::Test {
protected:
    void SetUp() override { toy_ = dir_.Write("toy.def", test::kToyNetwork); }

    TempDir dir_;
    fs::path toy_;
};

TEST_F(CApiTest, OpenFireCloseTheToyNetwork) {
    // Starts at the value that means "not open", so that the inequality checked below proves
    // OPENNET stored a number.
    std::int16_t number = KORVID2_NET_NOT_OPEN, inputs = 0, outputs = 0;
    ASSERT_EQ(OPENNET(toy_.c_str(), &number, &inputs, &outputs), KORVID2_OK);
    EXPECT_NE(number, KORVID2_NET_NOT_OPEN);
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(outputs, 1);
    Block in = Filled(0.0), out = Filled(-1.0);
    in[0] = 1.0;
    in[1] = 2.0;
    ASSERT_EQ(FIRENET(&number, in.data(), out.data()), KORVID2_OK);
    // With inputs 1 and 2 the two tanh neurons see 3.0 and -0.5: 0.5 * 0.99505 + 0.25 * 0.46212 +
    // 0.1 is about 0.71306. The comparison allows a few units in the last place, since the sum
    // here need not be taken in the network's order.
    EXPECT_DOUBLE_EQ(out[0], 0.5 * std::tanh(3.0) - 0.25 * std::tanh(-0.5) + 0.1);
    EXPECT_EQ(out[1], -1.0);  // only the network's outputs are written
    const std::int16_t kept = number;
    EXPECT_EQ(CLOSENET(&number), KORVID2_OK);
    EXPECT_EQ(number, kept);  // CLOSENET does not write the cell
    // The cell still holds the old number and nothing was opened in between, so a second close
    // must find no network there.
    EXPECT_EQ(CLOSENET(&number), KORVID2_E_NOT_OPEN);
}

TEST_F(CApiTest, FullWidthNetworkStaysWithinTheBlocks) {
    std::string text = "KORVID2-DEF 1\ninputs 101\nlayer 101 linear\n weights";
    // Neuron i has weight 2 on input i and 0 elsewhere, and every bias is 1, so output i is 2 * i
    // + 1. A value that lands in the wrong slot gives a wrong number, not a plausible one.
    for (int i = 0; i < 101; ++i) {
        for (int j = 0; j < 101; ++j) text += i == j ? " 2" : " 0";
    }
    text += "\n biases";
    for (int i = 0; i < 101; ++i) text += " 1";
    const fs::path path = dir_.Write("wide.def", text + "\nend\n");
    std::int16_t number = 0, inputs = 0, outputs = 0;
    ASSERT_EQ(OPENNET(path.c_str(), &number, &inputs, &outputs), KORVID2_OK);
    EXPECT_EQ(inputs, 101);
    EXPECT_EQ(outputs, 101);
    // One element longer than the block the calls expect. The extra output element is a guard that
    // must keep its -5.0 after the firing.
    std::array<double, KORVID2_SLOTS + 1> in{}, out{};
    for (int i = 0; i <= KORVID2_SLOTS; ++i) in[i] = i;
    out.fill(-5.0);
    ASSERT_EQ(FIRENET(&number, in.data(), out.data()), KORVID2_OK);
    // Exact comparison is sound here: the weights, inputs and sums are small integers, which a
    // double holds exactly. Slot 100, for example, must be 201.
    for (int i = 0; i < KORVID2_SLOTS; ++i) EXPECT_EQ(out[i], 2.0 * i + 1.0) << i;
    EXPECT_EQ(out[KORVID2_SLOTS], -5.0);
    EXPECT_EQ(CLOSENET(&number), KORVID2_OK);
}

// An input that is not a number, or a result that overflows, is a
// failure of the firing, not an output; slots beyond the network's inputs
// are not read.
TEST_F(CApiTest, NonFiniteValuesFailTheFiringAndWriteNothing) {
    // The first neuron computes 1e300 * a + 1e300 * b and the second passes a on. The finite case
    // (1, -1) gives 0 and 1; a and b of 1e10 give terms of 1e310, above the largest double of
    // about 1.8e308.
    const fs::path path = dir_.Write("large.def",
                                     "KORVID2-DEF 1\ninputs 2\nlayer 2 relu\n weights 1e300 1e300 1 0\n"
                                     " biases 0 0\nend\n");
    const double nan = std::nan(""), inf = HUGE_VAL;
    struct Case {
        const char* title;
        std::array<double, 3> in;  // the third slot lies beyond the network's inputs
        std::int16_t code;
    };
    // The last two cases would look harmless at the output. Terms of 1e310 and -1e310 become
    // infinity minus infinity, a NaN that a relu can turn into 0; an input of minus infinity gives
    // two sums of minus infinity, which relu makes 0. So neither may be judged by the final
    // outputs alone.
    for (const Case& c : {Case{"finite", {1.0, -1.0, nan}, KORVID2_OK},
                          Case{"NaN input", {nan, 0.0, 0.0}, KORVID2_E_NOT_FINITE},
                          Case{"infinite input", {1.0, -inf, 0.0}, KORVID2_E_NOT_FINITE},
                          Case{"sum beyond a double", {1e10, 1e10, 0.0}, KORVID2_E_NOT_FINITE},
                          Case{"overflows that cancel, under relu", {1e10, -1e10, 0.0}, KORVID2_E_NOT_FINITE},
                          Case{"an infinite input that relu would hide", {-inf, 1.0, 0.0}, KORVID2_E_NOT_FINITE}}) {
        SCOPED_TRACE(c.title);
        std::int16_t number = 0, inputs = 0, outputs = 0;
        ASSERT_EQ(OPENNET(path.c_str(), &number, &inputs, &outputs), KORVID2_OK);
        Block in = Filled(0.0), out = Filled(-7.0);
        // Copies all three values, so in the finite case a NaN sits in slot 2. That firing
        // succeeds only if the slot past the two inputs is ignored.
        std::copy(c.in.begin(), c.in.end(), in.begin());
        EXPECT_EQ(FIRENET(&number, in.data(), out.data()), c.code);
        if (c.code == KORVID2_OK) {
            EXPECT_EQ(out[0], 0.0);
            EXPECT_EQ(out[1], 1.0);
        } else {
            EXPECT_EQ(out, Filled(-7.0));
        }
        // A failed firing leaves the network open, so closing succeeds after the failures as well.
        EXPECT_EQ(CLOSENET(&number), KORVID2_OK);
    }
}

TEST_F(CApiTest, UnknownNumbersTouchNothing) {
    std::int16_t open_number = 0, inputs = 0, outputs = 0;
    ASSERT_EQ(OPENNET(toy_.c_str(), &open_number, &inputs, &outputs), KORVID2_OK);
    // A number that was valid and has been given back. It differs from open_number because both
    // networks were open at the same time.
    std::int16_t closed_number = 0;
    ASSERT_EQ(OPENNET(toy_.c_str(), &closed_number, &inputs, &outputs), KORVID2_OK);
    ASSERT_EQ(CLOSENET(&closed_number), KORVID2_OK);
    for (const std::int16_t unknown : {std::int16_t{KORVID2_NET_NOT_OPEN}, closed_number, std::int16_t{0},
                                       std::int16_t{-1}, std::int16_t{32767}, std::int16_t{-32768}}) {
        // Which numbers OPENNET gives out is not fixed here, so one of the constants, such as 0,
        // may be the network that is really open.
        if (unknown == open_number) continue;
        SCOPED_TRACE(unknown);
        // The calls take the address of the cell, so a copy is passed and compared with the
        // original after each call.
        std::int16_t cell = unknown;
        const Block in = Filled(1.0);
        Block out = Filled(7.0);
        EXPECT_EQ(FIRENET(&cell, in.data(), out.data()), KORVID2_E_NOT_OPEN);
        EXPECT_EQ(out, Filled(7.0));
        EXPECT_EQ(cell, unknown);
        EXPECT_EQ(CLOSENET(&cell), KORVID2_E_NOT_OPEN);
        EXPECT_EQ(cell, unknown);
    }
    // The open network is still there.
    const Block in = Filled(0.5);
    // Firing and closing the one valid number last shows that none of the refused calls above
    // closed or damaged it.
    Block out = Filled(0.0);
    EXPECT_EQ(FIRENET(&open_number, in.data(), out.data()), KORVID2_OK);
    EXPECT_EQ(CLOSENET(&open_number), KORVID2_OK);
}

TEST_F(CApiTest, NullArgumentsAreRefused) {
    std::int16_t number = 0, inputs = 0, outputs = 0;
    Block in = Filled(0.0), out = Filled(0.0);
    EXPECT_EQ(OPENNET(nullptr, &number, &inputs, &outputs), KORVID2_E_NULL_ARGUMENT);
    // Leaving out any one of the three result cells refuses the open. Nothing is closed in this
    // test, so these calls must not leave an entry taken in the table.
    EXPECT_EQ(OPENNET(toy_.c_str(), nullptr, &inputs, &outputs), KORVID2_E_NULL_ARGUMENT);
    EXPECT_EQ(OPENNET(toy_.c_str(), &number, nullptr, &outputs), KORVID2_E_NULL_ARGUMENT);
    EXPECT_EQ(OPENNET(toy_.c_str(), &number, &inputs, nullptr), KORVID2_E_NULL_ARGUMENT);
    EXPECT_EQ(FIRENET(nullptr, in.data(), out.data()), KORVID2_E_NULL_ARGUMENT);
    // This test has opened no network, yet the expected code is the one for a null argument: the
    // pointers are checked before the number is looked up.
    EXPECT_EQ(FIRENET(&number, nullptr, out.data()), KORVID2_E_NULL_ARGUMENT);
    EXPECT_EQ(FIRENET(&number, in.data(), nullptr), KORVID2_E_NULL_ARGUMENT);
    EXPECT_EQ(CLOSENET(nullptr), KORVID2_E_NULL_ARGUMENT);
}

TEST_F(CApiTest, NameAndFileProblemsLeaveTheCellsAlone) {
    fs::create_directory(dir_.Path() / "folder");
    // A drive mapping in the environment of whoever runs the tests would change the answer for the
    // q: case, so the variable is overridden for the length of this test.
    const test::ScopedEnv no_drive_q("KORVID2_DRIVE_Q", nullptr);
    struct Case {
        std::string name;
        std::int16_t code;
    };
    // A name can fail by itself (4096 characters), by its drive letter, or by what the file system
    // holds under it, and each stage has its own code.
    for (const Case& c : {Case{"", KORVID2_E_BAD_NAME}, Case{std::string(4096, 'a'), KORVID2_E_BAD_NAME},
                          Case{"q:\\net.def", KORVID2_E_NO_DRIVE},
                          Case{(dir_.Path() / "missing.def").string(), KORVID2_E_NOT_FOUND},
                          Case{(dir_.Path() / "folder").string(), KORVID2_E_IS_DIRECTORY}}) {
        // Cut to 60 characters, or the 4096-character name would flood a failure report.
        SCOPED_TRACE(c.name.substr(0, 60));
        // Three different values, so that a cell overwritten with another's value is noticed too.
        std::int16_t number = 11, inputs = 22, outputs = 33;
        EXPECT_EQ(OPENNET(c.name.c_str(), &number, &inputs, &outputs), c.code);
        EXPECT_EQ(number, 11);
        EXPECT_EQ(inputs, 22);
        EXPECT_EQ(outputs, 33);
    }
}

TEST_F(CApiTest, TableFillsUpAndEmptiesAgain) {
    std::set<std::int16_t> numbers;
    std::vector<std::int16_t> opened;
    std::int16_t inputs = 0, outputs = 0;
    // The table holds exactly 4096 networks: each of these opens must succeed and the next one
    // must not. The same file may be open many times, each time under a number of its own.
    for (int i = 0; i < 4096; ++i) {
        std::int16_t number = 0;
        ASSERT_EQ(OPENNET(toy_.c_str(), &number, &inputs, &outputs), KORVID2_OK) << "open " << i;
        ASSERT_NE(number, KORVID2_NET_NOT_OPEN);
        numbers.insert(number);
        opened.push_back(number);
    }
    // The set drops duplicates and the vector does not, so equal sizes mean that no number was
    // given out twice.
    EXPECT_EQ(numbers.size(), opened.size());  // all different
    std::int16_t refused = 99, refused_inputs = 98, refused_outputs = 97;
    EXPECT_EQ(OPENNET(toy_.c_str(), &refused, &refused_inputs, &refused_outputs), KORVID2_E_TABLE_FULL);
    EXPECT_EQ(refused, 99);
    EXPECT_EQ(refused_inputs, 98);
    EXPECT_EQ(refused_outputs, 97);
    for (std::int16_t& number : opened) ASSERT_EQ(CLOSENET(&number), KORVID2_OK);
    // Once the entries are closed, the earlier refusal must not persist: a new open finds room.
    std::int16_t again = 0;
    ASSERT_EQ(OPENNET(toy_.c_str(), &again, &inputs, &outputs), KORVID2_OK);
    EXPECT_EQ(CLOSENET(&again), KORVID2_OK);
}

// Several threads open, fire and close their own networks, and fire one
// network they share, all at once; every output must be the one a single
// thread computes.
TEST_F(CApiTest, ThreadsOpenFireAndCloseConcurrently) {
    std::vector<fs::path> files;
    std::vector<Network> models;
    for (int k = 0; k < 4; ++k) {
        std::string text = test::kToyNetwork;
        // Only the output bias changes, so network k gives the same sum plus k, and a result from
        // the wrong network is easy to tell. The phrase must occur in the toy text: with no match,
        // replace throws.
        text.replace(text.find("biases 0.1"), 10, "biases " + std::to_string(k));
        files.push_back(dir_.Write("net" + std::to_string(k) + ".def", text));
        // The reference model comes from the same text but is run by Fire directly, without the
        // table of open networks.
        models.push_back(ReadNetwork(text).Value());
    }
    std::int16_t shared = 0, inputs = 0, outputs = 0;
    ASSERT_EQ(OPENNET(files[0].c_str(), &shared, &inputs, &outputs), KORVID2_OK);
    // The workers only count; the main thread does the checking once all have been joined.
    std::atomic<int> failures{0};
    auto worker = [&](int t) {
        for (int round = 0; round < 300; ++round) {
            // Shifts the file by thread and round: thread 3 in round 2 takes file 1. With eight
            // threads and four files, the same file is opened by several threads while others
            // close it.
            const std::size_t k = static_cast<std::size_t>(t + round) % files.size();
            Block in = Filled(0.0), out = Filled(0.0), expected = Filled(0.0);
            in[0] = t + 0.01 * round;
            in[1] = -round;
            Fire(models[k], in, expected);
            std::int16_t number = 0, n_in = 0, n_out = 0;
            if (OPENNET(files[k].c_str(), &number, &n_in, &n_out) != 0) ++failures;
            // Compared without tolerance, since the call and Fire must agree exactly.
            if (FIRENET(&number, in.data(), out.data()) != 0 || out[0] != expected[0]) ++failures;
            if (CLOSENET(&number) != 0) ++failures;
            Fire(models[0], in, expected);
            // The shared number was opened from file 0, so model 0 is its reference whatever file
            // this round used.
            if (FIRENET(&shared, in.data(), out.data()) != 0 || out[0] != expected[0]) ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back(worker, t);
    // All threads must have ended before the shared number is closed below, or their last firings
    // would fail as "not open".
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(CLOSENET(&shared), KORVID2_OK);
}

// Threads fire one number while another thread closes it and opens the
// other file again, over and over: each firing gives the output of one of
// the two networks, or "not open"; none reads a network freed under it
// (the sanitizer builds run this too).
TEST_F(CApiTest, FiringWhileTheNumberIsClosedAndOpenedAgain) {
    std::vector<fs::path> files;
    std::vector<Network> models;
    for (int k = 0; k < 2; ++k) {
        std::string text = test::kToyNetwork;
        text.replace(text.find("biases 0.1"), 10, "biases " + std::to_string(k + 1));
        files.push_back(dir_.Write("net" + std::to_string(k) + ".def", text));
        models.push_back(ReadNetwork(text).Value());
    }
    const Block in = Filled(0.25);
    Block expected[2] = {Filled(0.0), Filled(0.0)};
    for (int k = 0; k < 2; ++k) Fire(models[k], in, expected[k]);
    // If both networks gave the same output, the check in the firing threads could not tell a
    // valid result from a mixed one as sharply.
    ASSERT_NE(expected[0][0], expected[1][0]);
    std::int16_t first = 0, inputs = 0, outputs = 0;
    ASSERT_EQ(OPENNET(files[0].c_str(), &first, &inputs, &outputs), KORVID2_OK);
    // Passes the number from the closing thread to the firing ones. Between a close and the next
    // store it is stale, which is the window this test is after.
    std::atomic<std::int16_t> current{first};
    std::atomic<bool> done{false};
    std::atomic<int> failures{0}, fired{0};
    auto firing = [&] {
        while (!done.load()) {
            std::int16_t number = current.load();
            Block out = Filled(0.0);
            const std::int16_t code = FIRENET(&number, in.data(), out.data());
            if (code == KORVID2_OK) {
                ++fired;
                // Both outputs are right: between the load and the firing the number may have been
                // closed and given to the other file.
                if (out[0] != expected[0][0] && out[0] != expected[1][0]) ++failures;
            } else if (code != KORVID2_E_NOT_OPEN) {
                ++failures;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(firing);
    // At least 400 rounds, and on until the firing threads have fired a
    // while (on a busy machine they may start late), within a bound that
    // a firing that never succeeds reaches.
    for (int round = 0; round < 400 || (fired.load() < 100 && round < 400'000); ++round) {
        // This thread alone closes and opens, so its own calls must succeed in every round; "not
        // open" is acceptable only for the firing threads.
        std::int16_t number = current.load();
        if (CLOSENET(&number) != KORVID2_OK) ++failures;
        std::int16_t opened = 0;
        // Round 0 reopens file 0, the file opened at first; after that the two files alternate.
        if (OPENNET(files[static_cast<std::size_t>(round % 2)].c_str(), &opened, &inputs, &outputs) != KORVID2_OK) {
            ++failures;
        }
        current.store(opened);
    }
    // Must come before the joins, because the firing threads loop until they see it.
    done.store(true);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Without at least one successful firing, zero failures would prove nothing.
    EXPECT_GT(fired.load(), 0);
    std::int16_t last = current.load();
    EXPECT_EQ(CLOSENET(&last), KORVID2_OK);
}

}  // namespace
}  // namespace korvid2
