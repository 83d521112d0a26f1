// SPDX-License-Identifier: MIT
#include "platform/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform_testing/published_properties.h"

namespace {

// Tests how components own and destroy one another, and how a class's run-time description lists
// properties, reaches them and creates instances by name. Two small classes, TProbe and
// TProbeChild, publish properties through static class objects, and their destruction appends the
// dying object's name to the list returned here. The ownership tests build a tree, delete parts of
// it and compare that list, which outlives a single test and so has to be emptied before each one.
// The class and registry tests compare class objects by address, so a class must keep one
// description for the whole run.
std::vector<std::string>& DestroyedNames() {
    static std::vector<std::string> names;
    return names;
}

// Records its name when destroyed, and publishes two properties.
class TProbe : public TComponent {
public:
    using Base = TComponent;
    explicit TProbe(TComponent* owner) : TComponent(owner) {}
    // Name() is still valid in this body because the TComponent part is destroyed after it.
    // TProbeChild declares no destructor of its own, so its instances are recorded here too.
    ~TProbe() override { DestroyedNames().push_back(Name()); }
    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }

    int Count() const { return count_; }
    void SetCount(int v) { count_ = v; }
    ShortString Caption() const { return caption_; }
    void SetCaption(const ShortString& v) { caption_ = v; }

private:
    int count_ = 0;
    ShortString caption_;
};

class TProbeChild : public TProbe {
public:
    using Base = TProbe;
    explicit TProbeChild(TComponent* owner) : TProbe(owner) {}
    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }

    bool Flag() const { return flag_; }
    void SetFlag(bool v) { flag_ = v; }

private:
    bool flag_ = false;
};

// The function-local static is built on the first call and then returned by reference, so its
// address stays the same; the comparisons of &StaticClass() rely on that.
const TClass& TProbe::StaticClass() {
    static const TClass cls = MakeClass<TProbe>(
        "TProbe", {props::Integer<TProbe>("Count", &TProbe::Count, &TProbe::SetCount, -5, 5),
                   props::String<TProbe>("Caption", &TProbe::Caption, &TProbe::SetCaption)});
    return cls;
}

const TClass& TProbeChild::StaticClass() {
    static const TClass cls =
        MakeClass<TProbeChild>("TProbeChild", {props::Boolean<TProbeChild>("Flag", &TProbeChild::Flag, &TProbeChild::SetFlag)});
    return cls;
}

// Returns a raw pointer: with an owner the probe is destroyed by it, with nullptr the test has to
// delete the probe itself.
TProbe* MakeProbe(TComponent* owner, const char* name) {
    auto* probe = new TProbe(owner);
    probe->SetName(name);
    return probe;
}

class Ownership : public testing::Test {
protected:
    void SetUp() override { DestroyedNames().clear(); }
};

TEST_F(Ownership, OwnerDestroysWhatItOwnsLastInsertedFirst) {
    auto* owner = MakeProbe(nullptr, "owner");
    MakeProbe(owner, "a");
    TProbe* b = MakeProbe(owner, "b");
    // b1 belongs to b, so it does not count among the owner's three components, and it goes after
    // b but before a.
    MakeProbe(b, "b1");
    MakeProbe(owner, "c");
    ASSERT_EQ(owner->Components().size(), 3u);
    EXPECT_EQ(b->Owner(), owner);

    delete owner;
    // The owner's own destructor body runs first, then the base releases
    // the owned components, newest first, each with its own children.
    EXPECT_EQ(DestroyedNames(), (std::vector<std::string>{"owner", "c", "b", "b1", "a"}));
}

TEST_F(Ownership, DirectDeleteLeavesTheOwnersList) {
    auto* owner = MakeProbe(nullptr, "owner");
    TProbe* a = MakeProbe(owner, "a");
    TProbe* b = MakeProbe(owner, "b");
    MakeProbe(owner, "c");

    delete b;
    ASSERT_EQ(owner->Components().size(), 2u);
    EXPECT_EQ(owner->Components()[0], a);
    EXPECT_EQ(owner->FindComponent("b"), nullptr);

    // Drops the "b" recorded by the direct delete, so the next comparison shows just what the
    // owner's deletion destroys.
    DestroyedNames().clear();
    delete owner;  // must not touch b again (ASan would report it)
    EXPECT_EQ(DestroyedNames(), (std::vector<std::string>{"owner", "c", "a"}));
}

TEST_F(Ownership, FindComponentByNameAmongOwnedOnly) {
    TComponent owner(nullptr);
    TProbe* edit = MakeProbe(&owner, "Edit1");
    TProbe* panel = MakeProbe(&owner, "Panel1");
    MakeProbe(panel, "Label1");  // owned by the panel, not by owner
    new TComponent(&owner);      // unnamed

    // Names match without regard to case, but whole: "Edit" is a mere prefix of "Edit1" and finds
    // nothing. The empty name must not find the unnamed component either.
    const std::pair<const char*, TComponent*> cases[] = {
        {"Edit1", edit}, {"edit1", edit}, {"PANEL1", panel}, {"Label1", nullptr}, {"Edit", nullptr}, {"", nullptr}};
    for (const auto& [name, expected] : cases) EXPECT_EQ(owner.FindComponent(name), expected) << name;
}

TEST(Classes, PropertiesListTheBasesFirst) {
    std::vector<std::string> names;
    for (const PropertyInfo* p : PublishedProperties(TProbeChild::StaticClass())) names.push_back(p->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Count", "Caption", "Flag"}));

    // Equal pointers show that the child reaches the base's own PropertyInfo, not a copy, and that
    // the lookup ignores case.
    EXPECT_EQ(TProbeChild::StaticClass().FindProperty("count"), TProbe::StaticClass().FindProperty("Count"));
    EXPECT_NE(TProbeChild::StaticClass().FindProperty("Flag"), nullptr);
    EXPECT_EQ(TProbe::StaticClass().FindProperty("Flag"), nullptr);
    EXPECT_TRUE(PublishedProperties(TComponent::StaticClass()).empty());
}

TEST(Classes, InheritanceFollowsTheParents) {
    const TClass& child = TProbeChild::StaticClass();
    EXPECT_TRUE(child.InheritsFrom(child));
    EXPECT_TRUE(child.InheritsFrom(TProbe::StaticClass()));
    EXPECT_TRUE(child.InheritsFrom(TComponent::StaticClass()));
    EXPECT_FALSE(TProbe::StaticClass().InheritsFrom(child));
    EXPECT_EQ(child.Parent(), &TProbe::StaticClass());
}

TEST(Classes, PropertiesReadAndWriteThroughTheAccessors) {
    TProbeChild probe(nullptr);
    const TClass& cls = probe.ClassType();
    // Integers travel as std::int64_t and texts as std::string, whatever type the setter takes:
    // SetCount gets an int, SetCaption a ShortString.
    cls.FindProperty("Count")->write(probe, PropertyValue(std::int64_t{-3}));
    cls.FindProperty("Caption")->write(probe, PropertyValue(std::string("hello")));
    cls.FindProperty("Flag")->write(probe, PropertyValue(true));

    EXPECT_EQ(probe.Count(), -3);
    EXPECT_EQ(probe.Caption().Str(), "hello");
    EXPECT_TRUE(probe.Flag());
    EXPECT_EQ(std::get<std::int64_t>(cls.FindProperty("Count")->read(probe)), -3);
    EXPECT_EQ(cls.FindProperty("Count")->min, -5);
    EXPECT_EQ(cls.FindProperty("Count")->max, 5);

    const PropertyInfo* caption = cls.FindProperty("Caption");
    EXPECT_TRUE(caption->stored(probe));
    probe.SetCaption("");
    EXPECT_FALSE(caption->stored(probe));
}

TEST(Registry, CreatesRegisteredClassesByName) {
    EXPECT_EQ(FindClass("TComponent"), &TComponent::StaticClass());
    EXPECT_TRUE(RegisterClass(TProbeChild::StaticClass()));
    EXPECT_TRUE(RegisterClass(TProbeChild::StaticClass()));  // again: harmless
    EXPECT_EQ(FindClass("TProbe"), &TProbe::StaticClass());  // ancestor registered with it
    EXPECT_EQ(FindClass("tprobechild"), &TProbeChild::StaticClass());
    EXPECT_EQ(FindClass("TNoSuchClass"), nullptr);

    TComponent owner(nullptr);
    // The new component is owned by the local owner, so the test must not delete it.
    TComponent* made = FindClass("TProbeChild")->Create(&owner);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(&made->ClassType(), &TProbeChild::StaticClass());
    EXPECT_NE(dynamic_cast<TProbeChild*>(made), nullptr);
    EXPECT_EQ(made->Owner(), &owner);
    EXPECT_EQ(owner.Components(), std::vector<TComponent*>{made});
}

TEST(Registry, RefusesADifferentClassOfATakenName) {
    static const TClass impostor("TProbe", &TComponent::StaticClass(),
                                 [](TComponent* owner) { return new TComponent(owner); }, {});
    // Registering the real class first makes the name taken whichever tests ran before; repeating
    // a registration still returns true.
    ASSERT_TRUE(RegisterClass(TProbe::StaticClass()));
    EXPECT_FALSE(RegisterClass(impostor));
    EXPECT_EQ(FindClass("TProbe"), &TProbe::StaticClass());
}

}  // namespace
