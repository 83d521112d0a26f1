// SPDX-License-Identifier: MIT
// SetInput's index check and the composition of the name OPENNET receives.
#include <cmath>
#include <cstring>
#include <ostream>
#include <optional>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "korvid2_unit.h"
#include "box_matchers.h"
#include "scripted_runtime.h"

namespace {

const std::string kTenInputsText = "This component can only\r\n accept TEN inputs.";
const std::string kStartAtOneText = "Input index must start at 1.";

struct InputCase {
    std::uint16_t index;
    std::optional<std::string> box;  // the error box, or none: stored
};

// Both ends of the accepted range 1 to 10 stand beside their nearest refused neighbours: 0 gets
// the text about starting at 1, 11 the text about ten inputs. 65535 is the largest value the index
// type holds.
const InputCase kInputCases[] = {
    {0, kStartAtOneText}, {1, std::nullopt},     {10, std::nullopt},
    {11, kTenInputsText}, {255, kTenInputsText}, {65535, kTenInputsText},
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << "index " << c.index; }

// The bool goes to SetShowMessages. With six indexes it makes twelve runs, and the expected box
// does not depend on it: a bad index is reported even with messages switched off.
class SetInputIndex : public testing::TestWithParam<std::tuple<InputCase, bool>> {};

TEST_P(SetInputIndex, StoresOrShowsOneErrorBox) {
    const auto& [c, show_messages] = GetParam();
    TVantor vantor(nullptr);
    vantor.SetShowMessages(show_messages);
    RecordedMessageBoxes boxes;

    vantor.SetInput(c.index, 42.5);

    if (c.box) {
        ExpectBoxes(boxes.Boxes(), {{*c.box, mtError}});
        for (double slot : vantor.Inputs()) EXPECT_EQ(slot, 0.0) << "nothing stored";
    } else {
        EXPECT_TRUE(boxes.Boxes().empty());
        // Slots count from 1 and the array from 0, so index 10 must land in Inputs()[9].
        for (std::size_t slot = 1; slot <= TVantor::kSlots; ++slot) {
            EXPECT_EQ(vantor.Inputs()[slot - 1], slot == c.index ? 42.5 : 0.0) << "slot " << slot;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, SetInputIndex, testing::Combine(testing::ValuesIn(kInputCases), testing::Bool()),
                         [](const auto& info) {
                             return "index_" + std::to_string(std::get<0>(info.param).index) +
                                    (std::get<1>(info.param) ? "_shown" : "_silent");
                         });

// Slot 2 takes 1.0 and then 3.25, so the later value must win. Index 11 is refused, so
// Inputs()[10], the element it would have reached, stays zero.
TEST(SetInput, OverwritesAndKeepsOtherSlots) {
    TVantor vantor(nullptr);
    RecordedMessageBoxes boxes;
    vantor.SetInput(2, 1.0);
    vantor.SetInput(5, -0.0);
    vantor.SetInput(2, 3.25);
    vantor.SetInput(11, 9.0);
    EXPECT_EQ(vantor.Inputs()[1], 3.25);
    // -0.0 compares equal to 0.0, so EXPECT_EQ could not tell whether the sign survived.
    EXPECT_TRUE(std::signbit(vantor.Inputs()[4])) << "stored unchanged, sign of zero included";
    EXPECT_EQ(vantor.Inputs()[10], 0.0);
}

struct NameCase {
    const char* label;
    std::string path;
    std::string name;
    std::string received;
};

const std::string kLongPath(200, 'p');
const std::string kLongName(100, 'n');

// The fill constructor of std::string repeats a single char; this repeats a whole multi-byte
// character.
std::string Times(int n, const std::string& unit) {
    std::string all;
    for (int i = 0; i < n; ++i) all += unit;
    return all;
}

const std::string kEAcute = "\xC3\xA9";
const std::string kClef = "\xF0\x9D\x84\x9E";

// The separator is added without looking at either side, hence the doubled backslashes. In
// cut_after_separator 200 + 1 characters leave room for 54 of the 100 letters; in cut_at_separator
// the path alone fills all 255 and even the separator is lost. In the last case 254 characters and
// the separator make 255, which take 1017 bytes.
const NameCase kNameCases[] = {
    {"demo_settings", "c:\\temp\\tvantor", "netfile1.def", "c:\\temp\\tvantor\\netfile1.def"},
    {"drive_only", "C:", "netfile1.def", "C:\\netfile1.def"},
    {"path_ends_with_backslash", "c:\\temp\\", "netfile1.def", "c:\\temp\\\\netfile1.def"},
    {"name_begins_with_backslash", "c:\\temp", "\\netfile1.def", "c:\\temp\\\\netfile1.def"},
    {"empty_path", "", "netfile1.def", "\\netfile1.def"},
    {"empty_name", "c:\\temp", "", "c:\\temp\\"},
    {"both_empty", "", "", "\\"},
    {"exactly_255", std::string(254, 'p'), "", std::string(254, 'p') + "\\"},
    {"cut_after_separator", kLongPath, kLongName, (kLongPath + "\\" + kLongName).substr(0, 255)},
    {"cut_at_separator", std::string(255, 'p'), "netfile1.def", std::string(255, 'p')},
    // The bound counts characters: 255 of them go whole, however many bytes.
    {"two_byte_characters_whole", Times(200, kEAcute), Times(54, kEAcute), Times(200, kEAcute) + "\\" + Times(54, kEAcute)},
    {"two_byte_characters_cut", Times(200, kEAcute), Times(100, kEAcute), Times(200, kEAcute) + "\\" + Times(54, kEAcute)},
    {"four_byte_characters_fill_the_buffer", Times(254, kClef), "n", Times(254, kClef) + "\\"},
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class NameComposition : public testing::TestWithParam<NameCase> {
protected:
    // The script and the call log are shared by the whole process, so each case clears them before
    // and after itself.
    void SetUp() override { scripted::Reset(); }
    void TearDown() override { scripted::Reset(); }
};

TEST_P(NameComposition, OpenReceivesPathSeparatorAndName) {
    const NameCase& c = GetParam();
    TVantor vantor(nullptr);
    vantor.SetNetworkPath(c.path);
    vantor.SetNetworkName(c.name);
    // A failing open is enough here, because the name is composed and handed over before the
    // result is known.
    scripted::ScriptOpen({.result = -4});

    EXPECT_FALSE(vantor.Execute());

    ASSERT_FALSE(scripted::Calls().empty());
    EXPECT_EQ(scripted::Calls().front().name, c.received);
    EXPECT_EQ(std::strlen(vantor.NetFileBuffer()), c.received.size());
    EXPECT_LE(c.received.size(), TVantor::kNetFileCapacity);
}

INSTANTIATE_TEST_SUITE_P(Cases, NameComposition, testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A plain TEST does not run the fixture's SetUp and TearDown, hence the explicit Reset calls.
TEST(NameComposition, MessageTwoShowsTheBufferAfterTheCall) {
    scripted::Reset();
    TVantor vantor(nullptr);
    vantor.SetNetworkPath(std::string(255, 'p'));
    vantor.SetShowMessages(true);
    // A runtime may leave the buffer full to its last byte; the message then
    // shows what fits a short string and nothing beyond the buffer.
    scripted::ScriptOpen({.result = -2, .name_written = std::string(TVantor::kNetFileCapacity, 'x')});
    RecordedMessageBoxes boxes;
    EXPECT_FALSE(vantor.Execute());
    ASSERT_GE(boxes.Boxes().size(), 2u);
    // The prefix takes 24 characters, so 231 of the x's fit and the message's closing full stop is
    // cut off.
    EXPECT_EQ(boxes.Boxes()[1].text, ("Problem opening network " + std::string(255, 'x')).substr(0, 255));
    scripted::Reset();
}

}  // namespace
