// SPDX-License-Identifier: MIT
// Construction, destruction and the published properties of TVantor.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2_unit.h"
#include "platform_testing/published_properties.h"
#include "platform_testing/recorded_message_boxes.h"
#include "scripted_runtime.h"

namespace {

// Tells whether an address falls inside an object of the given size. The range is half open, so
// the address one past the end counts as outside. The casts are needed because void pointers allow
// no arithmetic.
bool LiesWithin(const void* address, const void* object, std::size_t size) {
    const auto* a = static_cast<const unsigned char*>(address);
    const auto* o = static_cast<const unsigned char*>(object);
    return a >= o && a < o + size;
}

// The recorder is a member, so it is in place before the test body creates a component and also
// catches boxes shown by a constructor.
class Lifecycle : public testing::Test {
protected:
    void SetUp() override { scripted::Reset(); }
    void TearDown() override { scripted::Reset(); }
    RecordedMessageBoxes boxes;
};

TEST_F(Lifecycle, NewComponentDefaults) {
    TVantor vantor(nullptr);
    EXPECT_EQ(vantor.NetworkPath(), ShortString());
    EXPECT_EQ(vantor.NetworkName(), ShortString());
    EXPECT_FALSE(vantor.ShowMessages());
    EXPECT_EQ(vantor.SearchDefFiles(), YesNo::Closed);
    EXPECT_EQ(vantor.HelpContext(), 0);
    EXPECT_EQ(vantor.FirstOutput(), 0.0);
    EXPECT_FALSE(vantor.NetOpened());
    EXPECT_FALSE(vantor.BrowsingDefFiles());
    // The checks that follow dereference the cell, so a null pointer has to end the test here.
    ASSERT_NE(vantor.NetNumber(), nullptr);
    EXPECT_EQ(*vantor.NetNumber(), -992);
    // The same value seen as 16 unsigned bits: 65536 - 992 = 64544, which is 0xFC20.
    EXPECT_EQ(static_cast<std::uint16_t>(*vantor.NetNumber()), 0xFC20);
    // Until a run composes a name, the buffer holds this placeholder; setting the path or the name
    // does not replace it.
    EXPECT_STREQ(vantor.NetFileBuffer(), "A:\\THEPATH\\WILLNOT\\PROBABLY\\BELONGER\\THANTHIS\\");
    for (double slot : vantor.Inputs()) EXPECT_EQ(slot, 0.0);
    for (double slot : vantor.Outputs()) EXPECT_EQ(slot, 0.0);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(scripted::Calls().empty());
}

TEST_F(Lifecycle, CellsAreSeparateAllocationsOutsideTheComponent) {
    TVantor vantor(nullptr);
    // The cells and the buffer have different types, so they are held as const void* to be
    // compared with one another.
    const std::vector<const void*> cells{vantor.NetNumber(), vantor.NumInputs(), vantor.NumOutputs(),
                                         vantor.NetFileBuffer()};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        ASSERT_NE(cells[i], nullptr);
        // sizeof covers the component object itself and not what it points to, so a separately
        // allocated cell has to lie outside this range.
        EXPECT_FALSE(LiesWithin(cells[i], &vantor, sizeof vantor)) << "allocation " << i;
        // Comparing with the earlier entries alone covers each pair once: six comparisons for the
        // four addresses.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(cells[i], cells[j]);
    }
    // The arrays lie inside the component, slot after slot.
    EXPECT_TRUE(LiesWithin(vantor.Inputs().data(), &vantor, sizeof vantor));
    // The outputs are tested by their last slot, the inputs above by their first.
    EXPECT_TRUE(LiesWithin(vantor.Outputs().data() + TVantor::kSlots - 1, &vantor, sizeof vantor));
}

TEST_F(Lifecycle, OwnerDestroysItWithoutCallingTheRuntime) {
    auto owner = std::make_unique<TComponent>(nullptr);
    // The owner deletes the component, so it is held by a plain pointer; a smart pointer here
    // would delete it a second time.
    auto* vantor = new TVantor(owner.get());
    // This has to be checked before the reset, which leaves the pointer dangling.
    ASSERT_EQ(owner->Components(), std::vector<TComponent*>{vantor});
    owner.reset();  // the leak checker sees the cells and buffer go
    EXPECT_TRUE(scripted::Calls().empty());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Lifecycle, PropertiesStoreWhatIsWrittenAndNothingElse) {
    TVantor vantor(nullptr);
    // 255 characters is the most a ShortString holds, so this text fits exactly and one more
    // character does not.
    const std::string long_text(255, 'x');
    // The two ends of the std::int16_t range, then back to 0.
    for (std::int16_t help : {std::int16_t{-32768}, std::int16_t{32767}, std::int16_t{0}}) {
        vantor.SetHelpContext(help);
        EXPECT_EQ(vantor.HelpContext(), help);
    }
    for (const std::string& text : {long_text, std::string("c:\\temp\\tvantor"), std::string()}) {
        vantor.SetNetworkPath(text);
        vantor.SetNetworkName(text + "n");
        EXPECT_EQ(vantor.NetworkPath().Str(), text);
        // For the long text the added "n" is character 256 and is dropped; for the empty text the
        // name becomes just "n".
        EXPECT_EQ(vantor.NetworkName().Str(), (text + "n").substr(0, 255));
    }
    // Going on, off and on again shows that the flag can be cleared as well as set.
    for (bool show : {true, false, true}) {
        vantor.SetShowMessages(show);
        EXPECT_EQ(vantor.ShowMessages(), show);
    }
    // Closed is the value that can be written without side effects; writing Open brings up the
    // file browser and would wait for it to be closed.
    vantor.SetSearchDefFiles(YesNo::Closed);
    EXPECT_EQ(vantor.SearchDefFiles(), YesNo::Closed);

    // The cell and the buffer belong to the run cycle, so property writes must leave both as the
    // constructor set them.
    EXPECT_EQ(*vantor.NetNumber(), NetNotOpen);
    EXPECT_STREQ(vantor.NetFileBuffer(), TVantor::kNetFilePlaceholder);
    EXPECT_TRUE(boxes.Boxes().empty()) << "writing a property shows nothing";
    EXPECT_TRUE(scripted::Calls().empty()) << "and opens nothing";
}

TEST(VantorClass, RegisteredUnderItsNameWithItsFiveProperties) {
    ASSERT_TRUE(RegisterClass(TVantor::StaticClass()));
    const TClass* cls = FindClass("TVantor");
    // The addresses are compared: the lookup must return the very class description that was
    // registered, not an equal one.
    ASSERT_EQ(cls, &TVantor::StaticClass());
    EXPECT_EQ(cls->Parent(), &TComponent::StaticClass());

    std::vector<std::string> own;
    // The published list includes what TComponent already declares. Those names are filtered out,
    // and the rest is compared as a vector, so the order of the five counts too.
    for (const PropertyInfo* p : PublishedProperties(*cls)) {
        if (!TComponent::StaticClass().FindProperty(p->name)) own.push_back(p->name);
    }
    EXPECT_EQ(own, (std::vector<std::string>{"HelpContext", "NetworkPath", "NetworkName", "ShowMessages",
                                             "SearchDefFiles"}));
    const PropertyInfo* help = cls->FindProperty("HelpContext");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->min, -32768);
    EXPECT_EQ(help->max, 32767);
    const PropertyInfo* search = cls->FindProperty("SearchDefFiles");
    ASSERT_NE(search, nullptr);
    // The position in this list is the number that stands for the value when the property is read
    // or written: Closed is 0.
    EXPECT_EQ(search->enum_names, (std::vector<std::string>{"Closed", "Open"}));

    TComponent owner(nullptr);
    // The new component belongs to the local owner, which destroys it at the end of the test, so
    // nothing is deleted here.
    TComponent* made = cls->Create(&owner);
    ASSERT_NE(dynamic_cast<TVantor*>(made), nullptr);
    EXPECT_EQ(&made->ClassType(), cls);
}

// Whether a property counts as stored in a fresh component and in one whose properties were set.
struct StoredCase {
    const char* property;
    bool stored_when_default;
    bool stored_when_set;
};

TEST(VantorClass, StoredRules) {
    // The two text properties are left out while they are empty; the other three are stored even
    // at their defaults.
    const StoredCase cases[] = {
        {"HelpContext", true, true},   {"NetworkPath", false, true},    {"NetworkName", false, true},
        {"ShowMessages", true, true},  {"SearchDefFiles", true, true},
    };
    TVantor fresh(nullptr);
    TVantor set(nullptr);
    set.SetHelpContext(5);
    set.SetNetworkPath("c:\\temp");
    set.SetNetworkName("netfile1.def");
    set.SetShowMessages(true);
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.property);
        const PropertyInfo* p = TVantor::StaticClass().FindProperty(c.property);
        ASSERT_NE(p, nullptr);
        // A property without a stored function counts as stored. The test for null comes first
        // because calling an empty function would fail.
        EXPECT_EQ(!p->stored || p->stored(fresh), c.stored_when_default);
        EXPECT_EQ(!p->stored || p->stored(set), c.stored_when_set);
    }
}

// Writes through the property descriptions and reads back through the component's own methods,
// then reads through the descriptions, so that each direction is checked separately.
TEST(VantorClass, PropertyDescriptionsReadAndWriteTheComponent) {
    TVantor vantor(nullptr);
    const TClass& cls = TVantor::StaticClass();
    cls.FindProperty("HelpContext")->write(vantor, PropertyValue(std::int64_t{-7}));
    cls.FindProperty("NetworkPath")->write(vantor, PropertyValue(std::string("c:\\temp\\tvantor")));
    cls.FindProperty("NetworkName")->write(vantor, PropertyValue(std::string("netfile1.def")));
    cls.FindProperty("ShowMessages")->write(vantor, PropertyValue(true));
    // An enumeration travels as its number. 0 is Closed, so this write opens no browser.
    cls.FindProperty("SearchDefFiles")->write(vantor, PropertyValue(std::int64_t{0}));

    EXPECT_EQ(vantor.HelpContext(), -7);
    EXPECT_EQ(vantor.NetworkPath().Str(), "c:\\temp\\tvantor");
    EXPECT_EQ(vantor.NetworkName().Str(), "netfile1.def");
    EXPECT_TRUE(vantor.ShowMessages());
    // std::get throws if the value holds another type, so these reads check the kind of value as
    // well as its content.
    EXPECT_EQ(std::get<std::int64_t>(cls.FindProperty("HelpContext")->read(vantor)), -7);
    EXPECT_EQ(std::get<std::string>(cls.FindProperty("NetworkName")->read(vantor)), "netfile1.def");
    EXPECT_EQ(std::get<bool>(cls.FindProperty("ShowMessages")->read(vantor)), true);
    EXPECT_EQ(std::get<std::int64_t>(cls.FindProperty("SearchDefFiles")->read(vantor)), 0);
}

}  // namespace
