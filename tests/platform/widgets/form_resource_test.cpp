// SPDX-License-Identifier: MIT
#include "platform/form_resource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/application.h"
#include "platform/resource_syntax.h"
#include "platform_testing/resource_writer.h"
#include "test_form.h"

namespace {

// Each test gets its own empty TPlainForm and fills it by reading resource text into it. No
// resource is embedded for that class, as EmbeddedResourcesAreFoundByClass checks, so the text
// always comes from the test itself.
class FormResource : public testing::Test {
protected:
    // Runs once, before the first test of the suite. The reader creates components from the class
    // names in the text, and a name it does not know is an error, so TProbe, the tests' own class,
    // has to be registered as well.
    static void SetUpTestSuite() {
        RegisterPlatformClasses();
        RegisterClass(TProbe::StaticClass());
    }
    // The form has no owner, so this pointer alone deletes it. GoogleTest builds a new fixture for
    // each test, so no component or recorded call is carried over to the next one.
    std::unique_ptr<TPlainForm> form_ = std::make_unique<TPlainForm>(nullptr);

    // Null when nothing has that name and also when the component is of another class. The form
    // keeps ownership of what is returned.
    TProbe* Probe(const char* name) const { return dynamic_cast<TProbe*>(form_->FindComponent(name)); }
};

// Every kind of value the platform writes, each property in its class's
// order and only where its stored rule allows it.
const char* const kCanonical =
    "object Plain: TPlainForm\n"
    "  Left = 10\n"
    "  Top = 20\n"
    "  Width = 300\n"
    "  Height = 200\n"
    "  ActiveControl = Edit1\n"
    "  Caption = 'Round trip ''caf\xC3\xA9'''\n"
    "  Font.Color = clWindowText\n"
    "  Font.Height = -11\n"
    "  Font.Name = 'Arial'\n"
    "  Font.Style = []\n"
    "  Scaled = False\n"
    "  PixelsPerInch = 96\n"
    "  TextHeight = 14\n"
    "  OnActivate = Ping\n"
    "  object Title: TLabel\n"
    "    Left = 1\n"
    "    Top = 2\n"
    "    Width = 50\n"
    "    Height = 14\n"
    "    AutoSize = False\n"
    "    Caption = 'Tab stop'\n"
    "    Font.Color = 1193046\n"
    "    Font.Height = -12\n"
    "    Font.Name = 'Arial'\n"
    "    Font.Style = [fsBold, fsItalic]\n"
    "    ParentFont = False\n"
    "  end\n"
    "  object Box: TPanel\n"
    "    Left = 5\n"
    "    Top = 30\n"
    "    Width = 200\n"
    "    Height = 60\n"
    "    TabOrder = 0\n"
    "    object Edit1: TEdit\n"
    "      Left = 9\n"
    "      Top = 21\n"
    "      Width = 41\n"
    "      Height = 21\n"
    "      TabOrder = 0\n"
    "      Text = '0'\n"
    "      OnChange = Pong\n"
    "    end\n"
    "    object Edit2: TEdit\n"
    "      Left = 62\n"
    "      Top = 21\n"
    "      Width = 41\n"
    "      Height = 21\n"
    "      AutoSelect = False\n"
    "      TabOrder = 1\n"
    "      TabStop = False\n"
    "      Visible = False\n"
    "    end\n"
    "  end\n"
    "  object Go: TButton\n"
    "    Left = 46\n"
    "    Top = 108\n"
    "    Width = 75\n"
    "    Height = 25\n"
    "    Caption = '&Go'\n"
    "    Enabled = False\n"
    "    TabOrder = 1\n"
    "    OnClick = Ping\n"
    "  end\n"
    "  object Choice: TComboBox\n"
    "    Left = 18\n"
    "    Top = 140\n"
    "    Width = 174\n"
    "    Height = 21\n"
    "    ItemHeight = 14\n"
    "    Items.Strings = (\n"
    "      'a'\n"
    "      'c:\\temp\\b.def')\n"
    "    TabOrder = 2\n"
    "    Text = 'c:\\temp\\b.def'\n"
    "    OnChange = Pong\n"
    "  end\n"
    "  object P1: TProbe\n"
    "    Count = -5\n"
    "    Flag = True\n"
    "    Text = 'x'\n"
    "    Mode = pmThree\n"
    "    Lines.Strings = (\n"
    "      'l1'\n"
    "      'l2')\n"
    "    Styles = [stA, stC]\n"
    "    Color = clWindowText\n"
    "    Guarded = 7\n"
    "    Partner = P2\n"
    "    Left = 281\n"
    "    Top = 5\n"
    "  end\n"
    "  object P2: TProbe\n"
    "    Count = 0\n"
    "    Flag = False\n"
    "    Mode = pmOne\n"
    "    Lines.Strings = ()\n"
    "    Styles = []\n"
    "    Color = clBlack\n"
    "    Guarded = 0\n"
    "  end\n"
    "end\n";

// Compares text, not trees, so order, indent, quoting and left-out properties all count. The
// second pass reads the written text into a fresh form, so a value that writing would lose shows
// up there too.
TEST_F(FormResource, WritingWhatWasReadGivesTheSameText) {
    const auto error = ReadComponentResource(kCanonical, *form_);
    ASSERT_FALSE(error) << error->Text();
    // The writer returns an optional. An empty one never equals the text, so a refusal to write
    // fails here as well.
    EXPECT_EQ(WriteComponent(*form_), kCanonical);

    TPlainForm again(nullptr);
    const auto second = ReadComponentResource(WriteComponent(*form_).value(), again);
    ASSERT_FALSE(second) << second->Text();
    EXPECT_EQ(WriteComponent(again), kCanonical);
}

// Compares the first writing with the second, not with the embedded text, which may be laid out
// differently or leave out properties that the writer spells out.
TEST_F(FormResource, EmbeddedFormSurvivesARoundTrip) {
    std::unique_ptr<TTestForm> first(LoadTestForm(nullptr));
    const std::string written = WriteComponent(*first).value();
    // Made directly and not through LoadTestForm, so that whatever it holds after the read came
    // from the written text.
    TTestForm second(nullptr);
    const auto error = ReadComponentResource(written, second);
    ASSERT_FALSE(error) << error->Text();
    const ParsedResource a = ParseResource(written);
    const ParsedResource b = ParseResource(WriteComponent(second).value());
    ASSERT_TRUE(a.root && b.root);
    EXPECT_TRUE(SameTree(*a.root, *b.root)) << written;
}

TEST_F(FormResource, ValuesReachTheComponents) {
    ASSERT_FALSE(ReadComponentResource(kCanonical, *form_));
    EXPECT_EQ(form_->Name(), "Plain");
    // The doubled quotes in the resource stand for one quote each, and the two UTF-8 bytes of the
    // accented letter come through unchanged.
    EXPECT_EQ(form_->Caption().Str(), "Round trip 'caf\xC3\xA9'");
    EXPECT_FALSE(form_->Scaled());
    ASSERT_NE(form_->ActiveControl(), nullptr);
    EXPECT_EQ(form_->ActiveControl()->Name(), "Edit1");

    auto* title = dynamic_cast<TLabel*>(form_->FindComponent("Title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Caption().Str(), "Tab stop");
    // The resource has the decimal 1193046, which is 0x123456.
    EXPECT_EQ(title->Font().Color(), 0x123456);
    EXPECT_EQ(title->Font().Style(), fsBold | fsItalic);
    EXPECT_EQ(title->Parent(), form_.get());

    auto* edit1 = dynamic_cast<TEdit*>(form_->FindComponent("Edit1"));
    ASSERT_NE(edit1, nullptr);
    // Nesting in the text decides the parent, while the root owns every component read. That is
    // why FindComponent on the form finds Edit1 although it sits inside Box.
    EXPECT_EQ(edit1->Parent(), form_->FindComponent("Box"));
    EXPECT_EQ(edit1->Owner(), form_.get());

    TProbe* p1 = Probe("P1");
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->count, -5);
    EXPECT_TRUE(p1->flag);
    EXPECT_EQ(p1->text.Str(), "x");
    EXPECT_EQ(p1->mode, pmThree);
    EXPECT_EQ(p1->lines, (std::vector<std::string>{"l1", "l2"}));
    // One bit per element in the order of the enumeration: stA is bit 0 and stC is bit 2, which
    // gives 0b101.
    EXPECT_EQ(p1->styles, 0b101);
    EXPECT_EQ(p1->color, clWindowText);
    // P1 names P2 before the text has declared it, so a reference can be settled only after the
    // objects exist. ActiveControl = Edit1 at the top of the form depends on the same thing.
    EXPECT_EQ(p1->partner, Probe("P2"));
    // TProbe is not a control, so Left and Top have no widget to move and are kept as its
    // design-time position.
    EXPECT_EQ(p1->DesignLeft(), 281);
    EXPECT_EQ(p1->DesignTop(), 5);
    EXPECT_EQ(p1->loaded, 1);
}

// The text deliberately departs from the class's order, where Count comes first and Guarded late,
// and it sets Text twice. Both writes must reach the component, one after the other, so the last
// value stays.
TEST_F(FormResource, PropertiesAreWrittenInTheResourcesOrder) {
    const auto error = ReadComponentResource(
        "object Plain: TPlainForm\n"
        "  object P: TProbe\n"
        "    Guarded = 1\n"
        "    Text = 'a'\n"
        "    Count = 1\n"
        "    Text = 'b'\n"
        "    Flag = True\n"
        "  end\n"
        "end\n",
        *form_);
    ASSERT_FALSE(error) << error->Text();
    EXPECT_EQ(Probe("P")->writes, (std::vector<std::string>{"Guarded", "Text", "Count", "Text", "Flag"}));
    EXPECT_EQ(Probe("P")->text.Str(), "b");
}

// Method names match regardless of case: PING finds Ping, while the event keeps the spelling of
// the resource.
TEST_F(FormResource, EventsCallThePublishedMethods) {
    ASSERT_FALSE(ReadComponentResource(
        "object Plain: TPlainForm\n"
        "  object Go: TButton\n"
        "    OnClick = PING\n"
        "  end\n"
        "  object Box: TEdit\n"
        "    OnChange = Pong\n"
        "  end\n"
        "end\n",
        *form_));
    auto* go = dynamic_cast<TButton*>(form_->FindComponent("Go"));
    auto* box = dynamic_cast<TEdit*>(form_->FindComponent("Box"));
    ASSERT_TRUE(go && box);
    go->Click();
    // Setting the text of a TEdit from the program does run OnChange, unlike the same call on a
    // combo box.
    box->SetText("typed");
    EXPECT_EQ(form_->calls, (std::vector<std::string>{"Ping", "Pong"}));
    EXPECT_EQ(go->OnClick().MethodName(), "PING");
}

TEST_F(FormResource, ANonVisualRootHoldsComponents) {
    TComponent holder(nullptr);
    ASSERT_FALSE(ReadComponentResource("object Holder: TComponent\n  object P: TProbe\n    Count = 3\n  end\nend\n", holder));
    auto* probe = dynamic_cast<TProbe*>(holder.FindComponent("P"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->count, 3);
    // Only Count was in the text. The writer adds the other stored properties with their present
    // values, and leaves out the empty Text, the unset Partner, and Left and Top, which are 0.
    EXPECT_EQ(WriteComponent(holder),
              "object Holder: TComponent\n  object P: TProbe\n    Count = 3\n    Flag = False\n    Mode = pmOne\n"
              "    Lines.Strings = ()\n    Styles = []\n    Color = clBlack\n    Guarded = 0\n  end\nend\n");
}

TEST_F(FormResource, ErrorsNameTheirLine) {
    struct Case {
        const char* body;  // inside "object Plain: TPlainForm" ... "end", from line 2
        int line;
        const char* message_part;
    };
    // Names are compared regardless of case and the root's own name is taken too, hence the
    // clashes of 'p' with 'P' and of a probe called Plain with the form.
    const Case cases[] = {
        {"  object X: TNoSuchClass\n  end\n", 2, "class 'TNoSuchClass' not found"},
        {"  object X: TControl\n  end\n", 2, "cannot be created"},
        {"  Colour = clRed\n", 2, "unknown property 'Colour' of TPlainForm"},
        {"  object P: TProbe\n    Count = 'x'\n  end\n", 3, "a number expected for Count"},
        {"  object P: TProbe\n    Count = 101\n  end\n", 3, "out of range -100..100"},
        {"  object P: TProbe\n    Flag = Yes\n  end\n", 3, "True or False expected"},
        {"  object P: TProbe\n    Mode = pmFour\n  end\n", 3, "unknown value 'pmFour' for Mode"},
        {"  object P: TProbe\n    Styles = [stA, stD]\n  end\n", 3, "unknown element 'stD'"},
        {"  object P: TProbe\n    Color = clMauve\n  end\n", 3, "unknown value 'clMauve'"},
        {"  object P: TProbe\n    Lines.Strings = 'x'\n  end\n", 3, "a list of strings"},
        {"  object P: TProbe\n    Guarded = -1\n  end\n", 3, "Guarded: negative values are refused"},
        {"  object P: TProbe\n    Left = 'x'\n  end\n", 3, "a number expected for Left"},
        {"  object P: TProbe\n    Width = 3\n  end\n", 3, "unknown property 'Width' of TProbe"},
        {"  object P: TProbe\n  end\n  object p: TProbe\n  end\n", 4, "'p' already exists"},
        {"  object Plain: TProbe\n  end\n", 2, "'Plain' already exists"},
        {"  object L: TLabel\n    object E: TEdit\n    end\n  end\n", 3, "cannot hold the control 'E'"},
        {"  object P: TProbe\n    object E: TEdit\n    end\n  end\n", 3, "cannot hold the control 'E'"},
        {"  object B: TButton\n    OnClick = Pang\n  end\n", 3, "method 'Pang' not found in TPlainForm"},
        {"  object B: TButton\n    OnClick = 'Ping'\n  end\n", 3, "a name expected for OnClick"},
        {"  ActiveControl = Nobody\n", 2, "names 'Nobody', which is not on Plain"},
        {"  ActiveControl = L\n  object L: TLabel\n  end\n", 2, "'L' cannot be the ActiveControl"},
        {"  object P: TProbe\n    Partner = B\n  end\n  object B: TButton\n  end\n", 3, "'B' cannot be the Partner"},
        {"  Caption = 'x'\n  Font.Height = 5000\n", 3, "out of range -1000..1000"},
        // Colours are plain $00BBGGRR numbers or one of the names.
        {"  Font.Color = -2147483633\n", 2, "out of range 0..16777215 for Font.Color"},
        {"  Font.Color = clBtnFace\n", 2, "unknown value 'clBtnFace' for Font.Color"},
        // Properties that forms and controls here do not have.
        {"  Position = poScreenCenter\n", 2, "unknown property 'Position' of TPlainForm"},
        {"  ClientWidth = 300\n", 2, "unknown property 'ClientWidth' of TPlainForm"},
        {"  object E: TEdit\n    MaxLength = 10\n  end\n", 3, "unknown property 'MaxLength' of TEdit"},
        {"  object C: TComboBox\n    Style = csDropDownList\n  end\n", 3, "unknown property 'Style' of TComboBox"},
    };
    for (const Case& c : cases) {
        // A failed read leaves behind the components it had already made, so with a shared form
        // the next case's P would fail as a duplicate name instead of for its own reason.
        TPlainForm form(nullptr);
        const std::string text = std::string("object Plain: TPlainForm\n") + c.body + "end\n";
        const auto error = ReadComponentResource(text, form);
        // Stops the whole test, not just this case, because the lines below dereference the error.
        ASSERT_TRUE(error) << text;
        EXPECT_EQ(error->line, c.line) << text << " -> " << error->Text();
        EXPECT_NE(error->message.find(c.message_part), std::string::npos) << text << " -> " << error->Text();
    }
}

// The bound is 255 characters, whatever bytes they take.
TEST_F(FormResource, StringsLongerThanAShortStringAreRefused) {
    // The string constructor that repeats takes a single char, and the units here are up to four
    // bytes long.
    const auto times = [](int n, const std::string& unit) {
        std::string all;
        for (int i = 0; i < n; ++i) all += unit;
        return all;
    };
    struct Case {
        std::string value;
        bool fits;
    };
    const Case cases[] = {
        {times(255, "a"), true},
        {times(256, "a"), false},
        {times(255, "\xC3\xA9"), true},  // 510 bytes
        {times(256, "\xC3\xA9"), false},
        {times(255, "\xF0\x9D\x84\x9E"), true},  // 1020 bytes
    };
    for (const Case& c : cases) {
        // The byte counts, 255, 256, 510, 512 and 1020, all differ, so the size is enough to tell
        // which case failed.
        SCOPED_TRACE(c.value.size());
        TPlainForm form(nullptr);
        const auto error = ReadComponentResource("object Plain: TPlainForm\n  Caption = '" + c.value + "'\nend\n", form);
        if (c.fits) {
            EXPECT_FALSE(error) << error->Text();
            EXPECT_EQ(form.Caption().Str(), c.value);
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->line, 2);
            // The count in the message is of characters too: the refused two-byte case takes 512
            // bytes but is still reported as 256.
            EXPECT_NE(error->message.find("string of 256 characters"), std::string::npos) << error->Text();
            EXPECT_NE(error->message.find("at most 255"), std::string::npos) << error->Text();
        }
    }
}

TEST_F(FormResource, AResourceOfAnotherClassIsRefused) {
    const auto error = ReadComponentResource("object X: TTestForm\nend\n", *form_);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, 1);
    EXPECT_NE(error->message.find("holds a TTestForm, not a TPlainForm"), std::string::npos) << error->Text();
}

// P is read without trouble before Q's Count of 1000 breaks the range -100..100. P stays on the
// form, but its loaded count remains 0, where a read that succeeds brings it to 1: no component is
// told it is loaded until the whole text has been accepted.
TEST_F(FormResource, AFailedReadLoadsNothing) {
    const auto error = ReadComponentResource(
        "object Plain: TPlainForm\n  object P: TProbe\n    Count = 1\n  end\n  object Q: TProbe\n    Count = 1000\n  end\nend\n",
        *form_);
    ASSERT_TRUE(error);
    ASSERT_NE(Probe("P"), nullptr);
    EXPECT_EQ(Probe("P")->loaded, 0);
}

TEST_F(FormResource, PublishedFieldsNeedTheirComponents) {
    struct Case {
        const char* text;
        const char* message_part;
    };
    // In the second case a component called Result does exist, but as a label, which does not suit
    // the field. The name alone is not enough, so the field still counts as missing.
    const Case cases[] = {
        {"object TestForm: TTestForm\nend\n", "Caption1, CloseButton, Edit1"},
        {"object TestForm: TTestForm\n  object Result: TLabel\n  end\nend\n", "Result"},
    };
    for (const Case& c : cases) {
        TTestForm form(nullptr);
        const auto error = ReadComponentResource(c.text, form);
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(error->line, 0);
        EXPECT_NE(error->message.find("published fields without a component"), std::string::npos) << error->Text();
        EXPECT_NE(error->message.find(c.message_part), std::string::npos) << error->Text();
    }
}

TEST_F(FormResource, EmbeddedResourcesAreFoundByClass) {
    const auto text = FindFormResource("ttestform");
    ASSERT_TRUE(text);
    // With a start position of 0, rfind can match only at the very beginning, so this checks how
    // the text starts.
    EXPECT_EQ(text->rfind("object TestForm: TTestForm\n", 0), 0u);
    EXPECT_FALSE(FindFormResource("TPlainForm"));
    // Takes no text: the resource is looked up by the class of the object passed in, and for
    // TPlainForm there is none.
    const auto error = ReadFormResource(*form_);
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("no form resource of class TPlainForm"), std::string::npos);

    std::unique_ptr<TTestForm> form(LoadTestForm(nullptr));
    EXPECT_EQ(form->Name(), "TestForm");
    // The published field must point to the component of the same name once the form is loaded.
    ASSERT_NE(form->Edit3, nullptr);
    EXPECT_EQ(form->Edit3->Name(), "Edit3");
    EXPECT_EQ(form->Files->Items().size(), 3u);
}

}  // namespace
