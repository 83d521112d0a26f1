// SPDX-License-Identifier: MIT
// The run cycle against the scripted runtime: which runtime calls are made
// with what, which boxes appear in which order, and what Execute returns.
#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2_unit.h"
#include "box_matchers.h"
#include "korvid2.h"
#include "scripted_runtime.h"

namespace {

using scripted::CloseStep;
using scripted::FireStep;
using scripted::Function;
using scripted::OpenStep;

// The path, the name and their joined form must be changed together: kFullName is kPath, one
// backslash and kName.
constexpr const char* kPath = "c:\\temp\\tvantor";
constexpr const char* kName = "netfile1.def";
constexpr const char* kFullName = "c:\\temp\\tvantor\\netfile1.def";

// One row of the outcome table: what the scripted runtime answers at each step, and the boxes,
// return value and CLOSENET argument that must follow. An empty fire or close means the run must
// not get that far.
struct RunCase {
    const char* label;
    OpenStep open;
    std::optional<FireStep> fire;    // scripted when the run reaches FIRENET
    std::optional<CloseStep> close;  // scripted when CLOSENET is due
    std::vector<ExpectedBox> boxes;  // with ShowMessages True
    bool result;
    // The value in the number cell at the moment of the call, which need not be the number OPENNET
    // gave.
    std::optional<std::int16_t> closed_number;  // what CLOSENET receives; none: not called
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.label; }

ExpectedBox Info(std::string text) { return {std::move(text), mtInformation}; }
ExpectedBox Warn(std::string text) { return {std::move(text), mtWarning}; }
ExpectedBox Err(std::string text) { return {std::move(text), mtError}; }

// Messages 4 to 8 of a run whose open succeeded.
std::vector<ExpectedBox> OpenedAndFired(int inputs, int outputs, int number, int fire_result) {
    // The order matters: both counts and the number are reported before FIRENET is called, its
    // return value after. The last box appears whether the firing succeeded or not.
    return {Info("There are " + std::to_string(inputs) + " inputs."),
            Info("There are " + std::to_string(outputs) + " outputs."),
            Info("Network " + std::to_string(number) + " opened."),
            Info("Firing network no " + std::to_string(number) + "."),
            Info("FireNet function returned " + std::to_string(fire_result) + ".")};
}

// Messages 1 to 3 and 10 of a run whose open failed.
std::vector<ExpectedBox> OpenFailed(int code, const std::string& name, int number) {
    // The name and number are parameters because OPENNET can change both even when it fails, and
    // the boxes show what it left behind.
    return {Warn("OpenNet error code is " + std::to_string(code) + "."),
            Warn("Problem opening network " + name + "."),
            Info("Check for pointer memory problems."),
            Err("Network number " + std::to_string(number) + " not set.")};
}

// The list is taken by value, so the rows can extend a freshly built one and hand it on.
std::vector<ExpectedBox> Then(std::vector<ExpectedBox> boxes, std::initializer_list<ExpectedBox> more) {
    boxes.insert(boxes.end(), more);
    return boxes;
}

// A successful open; the defaults of 10 inputs and 1 output match the shipped sample network.
OpenStep Opens(std::int16_t number, std::int16_t inputs = 10, std::int16_t outputs = 1) {
    return {.result = 0, .net_number = number, .num_inputs = inputs, .num_outputs = outputs};
}

// Execute returns true only if open, fire and close all return 0; positive codes are failures just
// like negative ones. CLOSENET depends on the number cell, not on the open's result: a failed open
// that wrote 5 is still closed with 5. A firing that changes 3 to 9 makes both the message and the
// close use 9, while a close that writes 77 is still reported as 3, the number it was called with.
// 0, -5 and -32768 are ordinary numbers; -992 alone means that no network is open.
const RunCase kRunCases[] = {
    {"all succeed", Opens(3), FireStep{.outputs = {0.25}}, CloseStep{},
     OpenedAndFired(10, 1, 3, 0), true, 3},
    {"close fails", Opens(3), FireStep{}, CloseStep{.result = KORVID2_E_NOT_OPEN},
     Then(OpenedAndFired(10, 1, 3, 0), {Warn("Problem closing network number 3.")}), false, 3},
    {"close fails after writing the cell", Opens(3), FireStep{}, CloseStep{.result = 1, .net_number = 77},
     Then(OpenedAndFired(10, 1, 3, 0), {Warn("Problem closing network number 3.")}), false, 3},
    {"close fails with a positive code", Opens(12, 101, 101), FireStep{}, CloseStep{.result = 32767},
     Then(OpenedAndFired(101, 101, 12, 0), {Warn("Problem closing network number 12.")}), false, 12},
    {"fire fails", Opens(3), FireStep{.result = -14}, CloseStep{},
     Then(OpenedAndFired(10, 1, 3, -14), {Info("Problem running network number 3.")}), false, 3},
    {"fire fails after writing the cell", Opens(3), FireStep{.result = 2, .net_number = 9}, CloseStep{},
     Then(OpenedAndFired(10, 1, 3, 2), {Info("Problem running network number 9.")}), false, 9},
    {"fire and close fail", Opens(4, 2, 3), FireStep{.result = -31}, CloseStep{.result = -31},
     Then(OpenedAndFired(2, 3, 4, -31),
          {Info("Problem running network number 4."), Warn("Problem closing network number 4.")}),
     false, 4},
    {"network number 0 is ordinary", Opens(0), FireStep{}, CloseStep{}, OpenedAndFired(10, 1, 0, 0), true, 0},
    {"negative network number", Opens(-5, -1, -2), FireStep{}, CloseStep{}, OpenedAndFired(-1, -2, -5, 0), true,
     -5},
    {"lowest network number", Opens(-32768), FireStep{}, CloseStep{}, OpenedAndFired(10, 1, -32768, 0), true,
     -32768},
    {"open fails, cell untouched", OpenStep{.result = -3}, std::nullopt, std::nullopt,
     OpenFailed(-3, kFullName, NetNotOpen), false, std::nullopt},
    {"open fails with a positive code", OpenStep{.result = 7}, std::nullopt, std::nullopt,
     OpenFailed(7, kFullName, NetNotOpen), false, std::nullopt},
    {"open fails and rewrites the name", OpenStep{.result = -4, .name_written = "c:\\other.def"}, std::nullopt,
     std::nullopt, OpenFailed(-4, "c:\\other.def", NetNotOpen), false, std::nullopt},
    {"open fails but writes the cell", OpenStep{.result = -20, .net_number = 5}, std::nullopt, CloseStep{},
     OpenFailed(-20, kFullName, 5), false, 5},
    {"open fails, then close fails", OpenStep{.result = -20, .net_number = 5}, std::nullopt,
     CloseStep{.result = -31}, Then(OpenFailed(-20, kFullName, 5), {Warn("Problem closing network number 5.")}),
     false, 5},
};

// Runs each of the 15 rows with messages shown and silent, 30 tests in all, against a runtime that
// is emptied before and after.
class RunCycle : public testing::TestWithParam<std::tuple<RunCase, bool>> {
protected:
    void SetUp() override { scripted::Reset(); }
    void TearDown() override { scripted::Reset(); }

    // The script must be complete before Execute starts. Steps the run should not reach are left
    // unscripted.
    static void Script(const RunCase& c) {
        scripted::ScriptOpen(c.open);
        if (c.fire) scripted::ScriptFire(*c.fire);
        if (c.close) scripted::ScriptClose(*c.close);
    }

    static std::vector<Function> ExpectedCalls(const RunCase& c) {
        std::vector<Function> calls{Function::Open};
        // A firing is expected after each successful open, and its own result does not matter
        // here: a failed firing is still followed by the close.
        if (c.open.result == 0) calls.push_back(Function::Fire);
        if (c.closed_number) calls.push_back(Function::Close);
        return calls;
    }
};

TEST_P(RunCycle, BoxesResultAndCalls) {
    const auto& [c, show_messages] = GetParam();
    TVantor vantor(nullptr);
    vantor.SetNetworkPath(kPath);
    vantor.SetNetworkName(kName);
    vantor.SetShowMessages(show_messages);
    Script(c);

    RecordedMessageBoxes boxes;
    EXPECT_EQ(vantor.Execute(), c.result);

    // Silent runs must show no box at all, yet the return value and the runtime calls are held to
    // the same expectations as the shown ones.
    ExpectBoxes(boxes.Boxes(), show_messages ? c.boxes : std::vector<ExpectedBox>{});
    const auto& calls = scripted::Calls();
    std::vector<Function> functions;
    for (const auto& call : calls) functions.push_back(call.function);
    EXPECT_EQ(functions, ExpectedCalls(c));
    EXPECT_EQ(calls.front().name, kFullName);
    EXPECT_EQ(calls.front().net_number, NetNotOpen) << "the cell before OPENNET";
    if (c.closed_number) {
        // When a close is expected it is the last call, so the number it received is in the last
        // record.
        EXPECT_EQ(calls.back().net_number, *c.closed_number);
    }
    // Holds for each row, failed closes included: a run leaves no number behind for the next one.
    EXPECT_EQ(*vantor.NetNumber(), NetNotOpen);
    // This reports whether the last open succeeded, not whether a network is open now: it stays
    // true after the close, and it is false when a failed open wrote a number.
    EXPECT_EQ(vantor.NetOpened(), c.open.result == 0);
}

INSTANTIATE_TEST_SUITE_P(OutcomeTable, RunCycle, testing::Combine(testing::ValuesIn(kRunCases), testing::Bool()),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param).label;
                             for (char& ch : name) {
                                 // Test names allow letters, digits and underscores, so "fire
                                 // fails" becomes fire_fails. Labels must still differ after this.
                                 // The cast is needed because isalnum is undefined for negative
                                 // char values.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name + (std::get<1>(info.param) ? "_shown" : "_silent");
                         });

// For tests that run the component more than once or look closely at the call records.
// ShowMessages keeps its default, so these runs are silent.
class RunCycleFixture : public testing::Test {
protected:
    void SetUp() override {
        scripted::Reset();
        vantor.SetNetworkPath(kPath);
        vantor.SetNetworkName(kName);
    }
    void TearDown() override { scripted::Reset(); }

    TVantor vantor{nullptr};
    RecordedMessageBoxes boxes;
};

TEST_F(RunCycleFixture, HandsOverItsOwnCellsBufferAndArrays) {
    scripted::ScriptOpen(Opens(2));
    scripted::ScriptFire(FireStep{});
    scripted::ScriptClose(CloseStep{});
    ASSERT_TRUE(vantor.Execute());

    const auto& calls = scripted::Calls();
    // Stops the test before the records are indexed if a call is missing.
    ASSERT_EQ(calls.size(), 3u);
    // Addresses are compared, not contents: the runtime must write straight into the component's
    // own memory, since that is where the results are read afterwards.
    EXPECT_EQ(calls[0].name_address, vantor.NetFileBuffer());
    EXPECT_EQ(calls[0].net_number_cell, vantor.NetNumber());
    EXPECT_EQ(calls[0].num_inputs_cell, vantor.NumInputs());
    EXPECT_EQ(calls[0].num_outputs_cell, vantor.NumOutputs());
    EXPECT_EQ(calls[1].net_number_cell, vantor.NetNumber());
    // The record holds the cell's value at the time of the call. The cell itself is back at
    // NetNotOpen by now.
    EXPECT_EQ(calls[1].net_number, 2);
    EXPECT_EQ(calls[1].inputs_address, vantor.Inputs().data());
    EXPECT_EQ(calls[1].outputs_address, vantor.Outputs().data());
    EXPECT_EQ(calls[2].net_number_cell, vantor.NetNumber());
    EXPECT_EQ(calls[2].net_number, 2);
    EXPECT_EQ(std::string(vantor.NetFileBuffer()), kFullName) << "the buffer keeps the last name";
    EXPECT_EQ(*vantor.NumInputs(), 10);
    EXPECT_EQ(*vantor.NumOutputs(), 1);
}

TEST_F(RunCycleFixture, OutputsAreWhatTheLastFiringLeft) {
    scripted::ScriptOpen(Opens(1));
    scripted::ScriptFire(FireStep{.outputs = {-1.5, 2.0}});
    scripted::ScriptClose(CloseStep{});
    ASSERT_TRUE(vantor.Execute());
    EXPECT_EQ(vantor.FirstOutput(), -1.5);
    EXPECT_EQ(vantor.Outputs()[1], 2.0);

    // A failed firing that writes still leaves its values; a failed open
    // leaves the old ones.
    scripted::ScriptOpen(Opens(1));
    // The failed firing writes 7.0 over the earlier -1.5, and no step after it clears or restores
    // the outputs.
    scripted::ScriptFire(FireStep{.result = -1, .outputs = {7.0}});
    scripted::ScriptClose(CloseStep{});
    EXPECT_FALSE(vantor.Execute());
    EXPECT_EQ(vantor.FirstOutput(), 7.0);
    // With a failed open there is no firing, so the 7.0 from the run before must still be there.
    scripted::ScriptOpen(OpenStep{.result = -4});
    EXPECT_FALSE(vantor.Execute());
    EXPECT_EQ(vantor.FirstOutput(), 7.0);
}

TEST_F(RunCycleFixture, EachExecutionOpensAndClosesAnew) {
    // Both runs are scripted in advance; the steps are used up in order, so the first run gets
    // number 6 and the second number 8.
    for (std::int16_t number : {6, 8}) {
        scripted::ScriptOpen(Opens(number));
        scripted::ScriptFire(FireStep{});
        scripted::ScriptClose(CloseStep{});
    }
    ASSERT_TRUE(vantor.Execute());
    EXPECT_EQ(*vantor.NetNumber(), NetNotOpen);
    ASSERT_TRUE(vantor.Execute());

    const auto& calls = scripted::Calls();
    // Three calls for each run, so records 3 to 5 belong to the second: open, fire, close.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[3].function, Function::Open);
    EXPECT_EQ(calls[3].net_number, NetNotOpen) << "the second open starts closed";
    EXPECT_EQ(calls[5].net_number, 8);
}

TEST_F(RunCycleFixture, FailedCloseStillLeavesTheNextRunClosed) {
    scripted::ScriptOpen(Opens(3));
    scripted::ScriptFire(FireStep{});
    // This is the hard case for resetting the cell: the close fails, and the cell must go back to
    // NetNotOpen all the same.
    scripted::ScriptClose(CloseStep{.result = -31});
    EXPECT_FALSE(vantor.Execute());
    scripted::ScriptOpen(OpenStep{.result = -4});
    EXPECT_FALSE(vantor.Execute());
    const auto& calls = scripted::Calls();
    // Three calls from the first run and one open from the second. Had the cell kept its 3, the
    // second run would have taken it for an open network and called CLOSENET a fifth time.
    ASSERT_EQ(calls.size(), 4u) << "no CLOSENET after the second, failed open";
    EXPECT_EQ(calls[3].function, Function::Open);
    EXPECT_EQ(calls[3].net_number, NetNotOpen);
}

TEST_F(RunCycleFixture, FirstFiringSeesZeroBeyondTheTenSamples) {
    // The values 101 to 110 tell each slot apart, so a shifted or swapped sample would be seen.
    for (std::uint16_t i = 1; i <= 10; ++i) vantor.SetInput(i, 100.0 + i);
    scripted::ScriptOpen(Opens(1));
    scripted::ScriptFire(FireStep{});
    scripted::ScriptClose(CloseStep{});
    ASSERT_TRUE(vantor.Execute());

    // Record 1 is the firing, after the open in record 0. Its inputs are those the runtime saw
    // during the call.
    const std::vector<double>& seen = scripted::Calls().at(1).inputs;
    ASSERT_EQ(seen.size(), TVantor::kSlots);
    for (std::size_t slot = 1; slot <= TVantor::kSlots; ++slot) {
        // Slot 10 must hold 110 and slot 11 must hold 0: the runtime is handed the whole array,
        // not just the ten samples.
        EXPECT_EQ(seen[slot - 1], slot <= 10 ? 100.0 + static_cast<double>(slot) : 0.0) << "slot " << slot;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(RunCycleFixture, InputsKeepTheirValuesBetweenExecutions) {
    // Set once, before the loop, so the second run can find the value only if the first left it
    // alone.
    vantor.SetInput(3, 0.5);
    for (int run = 0; run < 2; ++run) {
        scripted::ScriptOpen(Opens(1));
        scripted::ScriptFire(FireStep{});
        scripted::ScriptClose(CloseStep{});
        ASSERT_TRUE(vantor.Execute());
    }
    // Record 4 is the second run's firing, after three calls of the first run and the second open.
    // Element 2 is input 3.
    EXPECT_EQ(scripted::Calls().at(4).inputs.at(2), 0.5);
}

}  // namespace
