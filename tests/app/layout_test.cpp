// SPDX-License-Identifier: MIT
// The main form as its resource builds it: the form's settings, every
// control's class, parent, place, text, font and tab order, the keyboard
// order, the accelerators and the state right after start-up.
#include <QComboBox>
#include <QFontInfo>
#include <QIcon>
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_form.h"
#include "platform_testing/focus.h"
#include "platform_testing/posted_events.h"

namespace {

// The value a row carries for a control that is no TWinControl, such as a label: IsAsStored
// substitutes it when the cast fails, so one comparison covers both kinds.
constexpr int kNoTabOrder = -1;
const char* const kStoredFile = "c:\\temp\\tvantor\\netfile1.def";

// The font a control must report through TFont and also show through its Qt widget. The sign of
// the height matters: -11 as stored has to come out as a pixel size of 11 on screen.
struct FontCase {
    int height;  // as stored: negative is the character height in pixels
    bool bold;
    TColor color;
};
// FormSettings expects these same values on the form itself, so a change here needs the matching
// change there.
constexpr FontCase kFormFont{-11, false, clWindowText};
constexpr FontCase kCaptionFont{-12, true, clBlack};

// One row of the expected layout. Left and top count from the parent's corner, so Edit1 at 9, 21
// lies inside Panel1 and not at that place on the form. Width and height are exact for controls
// other than labels, and approximate for labels, whose size depends on the installed font.
struct ControlCase {
    const char* name;
    const char* class_name;
    const char* parent;
    int left, top, width, height;
    const char* text;
    FontCase font;
    int tab_order;
};

// GoogleTest finds this by argument lookup and prints the control's name for a case instead of a
// dump of the struct's bytes.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

// Labels size themselves to their captions. The stored sizes come from a
// screen that rounded every glyph to whole pixels, while Qt lays text out
// with the face's own widths; over a caption of fifty characters that is a
// few per cent. A wrong face or size is further off than this.
constexpr double kLabelSlack = 0.06;

// Tab orders count separately within each parent, which is why 0 to 3 occur both in Panel1 and on
// the form. Panel1 itself has 0 on the form, so its ten boxes come before ExecuteButton;
// kKeyboardOrder is the result of both levels together. Label5 has no row because its caption
// changes at the first activation; StartUpState checks it.
const ControlCase kControls[] = {
    {"Label3", "TLabel", "VantorDemoForm", 17, 45, 126, 15, "Neural Network Inputs", kCaptionFont, kNoTabOrder},
    {"Label4", "TLabel", "VantorDemoForm", 79, 160, 129, 15, "Neural Network Output", kCaptionFont, kNoTabOrder},
    {"Panel1", "TPanel", "VantorDemoForm", 16, 59, 276, 96, "", kFormFont, 0},
    {"Label1", "TLabel", "Panel1", 7, 7, 256, 14, "Sample 1   Sample 2   Sample 3   Sample 4   Sample 5", kFormFont,
     kNoTabOrder},
    {"Label2", "TLabel", "Panel1", 7, 52, 262, 14, "Sample 6   Sample 7   Sample 8   Sample 9   Sample 10", kFormFont,
     kNoTabOrder},
    {"Edit1", "TEdit", "Panel1", 9, 21, 41, 21, "0", kFormFont, 0},
    {"Edit2", "TEdit", "Panel1", 62, 21, 41, 21, "0", kFormFont, 1},
    {"Edit3", "TEdit", "Panel1", 115, 21, 41, 21, "0", kFormFont, 2},
    {"Edit4", "TEdit", "Panel1", 168, 21, 41, 21, "0", kFormFont, 3},
    {"Edit5", "TEdit", "Panel1", 221, 21, 41, 21, "0", kFormFont, 4},
    {"Edit6", "TEdit", "Panel1", 9, 65, 41, 21, "0", kFormFont, 5},
    {"Edit7", "TEdit", "Panel1", 62, 65, 41, 21, "0", kFormFont, 6},
    {"Edit8", "TEdit", "Panel1", 115, 65, 41, 21, "0", kFormFont, 7},
    {"Edit9", "TEdit", "Panel1", 168, 65, 41, 21, "0", kFormFont, 8},
    {"Edit10", "TEdit", "Panel1", 221, 65, 41, 21, "0", kFormFont, 9},
    {"ExecuteButton", "TButton", "VantorDemoForm", 46, 208, 75, 25, "&Execute", kFormFont, 1},
    {"CloseButton", "TButton", "VantorDemoForm", 185, 207, 75, 25, "&Close Demo", kFormFont, 2},
    {"Edit11", "TEdit", "VantorDemoForm", 78, 174, 147, 21, "", kFormFont, 3},
    {"ComboBox1", "TComboBox", "VantorDemoForm", 18, 21, 174, 21, "Choose file name", kFormFont, 4},
};

class ControlLayout : public testing::TestWithParam<ControlCase> {};

TEST_P(ControlLayout, IsAsStored) {
    const ControlCase& c = GetParam();
    DemoForm form;
    form.ShowAndWait();
    // The cast gives null both for a missing component and for one that is no control, so the
    // assertion has to come before any use of the pointer.
    auto* control = dynamic_cast<TControl*>(form->FindComponent(c.name));
    ASSERT_NE(control, nullptr) << "no control " << c.name;
    EXPECT_EQ(control->ClassType().Name(), c.class_name);
    ASSERT_NE(control->Parent(), nullptr);
    EXPECT_EQ(control->Parent()->Name(), c.parent);
    EXPECT_EQ(control->Text(), c.text);

    EXPECT_EQ(control->Left(), c.left);
    EXPECT_EQ(control->Top(), c.top);
    // The std::string makes this a comparison of characters; two const char pointers would be
    // compared by address.
    if (c.class_name == std::string("TLabel")) {
        // Measuring with the widget's own font ties the label's size exactly to the face in use on
        // this machine, and the comparison with the stored size after it is the loose one.
        const QFontMetrics metrics(control->Widget()->font());
        EXPECT_EQ(control->Width(), metrics.horizontalAdvance(QString::fromStdString(c.text)));
        EXPECT_EQ(control->Height(), metrics.height());
        // For Label1, stored as 256 wide, the slack is 15.36, so widths from 241 to 271 pass;
        // Label3, at 126, may differ by 7 pixels.
        EXPECT_LE(std::abs(control->Width() - c.width), kLabelSlack * c.width) << "width " << control->Width();
        // Qt's line height leaves out the leading the original screen added.
        EXPECT_LE(std::abs(control->Height() - c.height), 2) << "height " << control->Height();
    } else {
        EXPECT_EQ(control->Width(), c.width);
        EXPECT_EQ(control->Height(), c.height);
    }
    // What is on screen is what the control says.
    ASSERT_NE(control->Widget(), nullptr);
    // Qt gives a child widget's geometry relative to its parent widget, the same origin the stored
    // left and top use.
    EXPECT_EQ(control->Widget()->geometry(),
              QRect(control->Left(), control->Top(), control->Width(), control->Height()));

    const TFont font = control->Font();
    EXPECT_EQ(font.Name(), "Arial");
    EXPECT_EQ(font.Height(), c.font.height);
    // Equality, not a test of one bit: a control that is also italic or underlined fails here.
    EXPECT_EQ(font.Style(), c.font.bold ? fsBold : 0);
    EXPECT_EQ(font.Color(), c.font.color);
    const QFont shown = control->Widget()->font();
    // Qt returns -1 as the pixel size of a font set in points, so this also requires that the size
    // was set in pixels.
    EXPECT_EQ(shown.pixelSize(), -c.font.height);
    EXPECT_EQ(shown.bold(), c.font.bold);
    // QFont repeats the family that was asked for, while QFontInfo names the one really matched.
    // Liberation Sans is accepted because its glyph widths are those of Arial, so the label widths
    // still hold.
    const QString family = QFontInfo(shown).family();
    EXPECT_TRUE(family == "Arial" || family == "Liberation Sans") << family.toStdString();

    auto* windowed = dynamic_cast<TWinControl*>(control);
    EXPECT_EQ(windowed ? windowed->TabOrder() : kNoTabOrder, c.tab_order);
}

// The control's name becomes part of the test's name, so names in the table must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(MainForm, ControlLayout, testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MainForm, FormSettings) {
    DemoForm form;
    EXPECT_EQ(form->Name(), "VantorDemoForm");
    EXPECT_EQ(form->Caption(), "Demo Using TVantor Component");
    EXPECT_EQ(form->ActiveControl(), form->Edit1);
    EXPECT_FALSE(form->Scaled());
    EXPECT_EQ(form->OnActivate().MethodName(), "FormActivate");
    const TFont font = form->Font();
    EXPECT_EQ(font.Name(), "Arial");
    EXPECT_EQ(font.Height(), -11);
    EXPECT_EQ(font.Style(), 0);
    EXPECT_EQ(font.Color(), clWindowText);

    // Position and size are read once the window is up, unlike the settings above, which the
    // resource alone must have set.
    form.ShowAndWait();
    EXPECT_EQ(form->Left(), 200);
    EXPECT_EQ(form->Top(), 104);
    EXPECT_EQ(form->Width(), 321);
    EXPECT_EQ(form->Height(), 266);
    QWidget* window = form->Widget();
    // The frame geometry includes the window's border and title bar, so the form's 321 by 266 is
    // the outer size, not the area left for controls.
    EXPECT_EQ(window->frameGeometry(), QRect(200, 104, 321, 266));
    EXPECT_EQ(window->windowTitle().toStdString(), "Demo Using TVantor Component");

    // Controls keep their place when the window changes size.
    const QRect result_box = form->Edit11->Widget()->geometry();
    window->resize(500, 400);
    // A window system may carry out a resize later than the call, so the new size is awaited
    // before the controls are looked at.
    ASSERT_TRUE(QTest::qWaitFor([window] { return window->size() == QSize(500, 400); }, 5000));
    ASSERT_TRUE(DeliverEventsPostedSoFar());  // the layout requests the resize posted
    EXPECT_EQ(form->Edit11->Widget()->geometry(), result_box);
}

// The same icon as the desktop's menu entry, in each size installed there.
TEST(MainForm, WindowHasTheProgramIconInEverySize) {
    DemoForm form;
    QList<QSize> sizes = form->Widget()->windowIcon().availableSizes();
    // The order of availableSizes is not something to rely on, so the sizes are sorted before the
    // list is compared; width is enough as a key because the expected sizes are square and differ.
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    const QList<QSize> expected{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
    EXPECT_EQ(sizes, expected);
}

// Binding is checked by the handler's method name, without running any handler. For OnActivate it
// is enough here that something is bound, as FormSettings compares its name.
TEST(MainForm, EventsAreBoundToTheHandlers) {
    DemoForm form;
    EXPECT_EQ(form->ExecuteButton->OnClick().MethodName(), "ExecuteButtonClick");
    EXPECT_EQ(form->CloseButton->OnClick().MethodName(), "CloseButtonClick");
    EXPECT_EQ(form->ComboBox1->OnChange().MethodName(), "ComboBox1Change");
    EXPECT_TRUE(form->OnActivate());
}

TEST(MainForm, ComboBoxSettings) {
    DemoForm form;
    TComboBox& combo = *form->ComboBox1;
    // An edit field that takes any text, over a list of eight lines.
    EXPECT_TRUE(combo.ComboWidget()->isEditable());
    EXPECT_EQ(combo.ItemHeight(), 14);
    EXPECT_EQ(combo.ComboWidget()->maxVisibleItems(), 8);
    // Four entries carry a path and four are bare names; the order matters too, since other tests
    // pick items by index.
    EXPECT_EQ(combo.Items(), (std::vector<std::string>{
                                 "c:\\temp\\tvantor\\netfile1.def", "c:\\temp\\tvantor\\netfile2.def",
                                 "c:\\temp\\tvantor\\netfile3.def", "c:\\temp\\tvantor\\netfile4.def",
                                 "netfile5.def", "netfile6.def", "netfile7.def", "netfile8.def"}));
    EXPECT_EQ(combo.Text(), "Choose file name");
}

TEST(MainForm, ComponentHasItsStoredProperties) {
    DemoForm form;
    const TVantor* vantor = form->VantorDemo;
    ASSERT_NE(vantor, nullptr);
    // Dereferencing the DemoForm wrapper yields the form inside it, and the owner must be that
    // very object.
    EXPECT_EQ(vantor->Owner(), &*form);
    EXPECT_EQ(vantor->HelpContext(), 0);
    // Path and name are held apart, without a separator at the end of the path; joined by a
    // backslash they make kStoredFile.
    EXPECT_EQ(vantor->NetworkPath(), "c:\\temp\\tvantor");
    EXPECT_EQ(vantor->NetworkName(), "netfile1.def");
    EXPECT_FALSE(vantor->ShowMessages());
    EXPECT_EQ(vantor->SearchDefFiles(), YesNo::Closed);
    EXPECT_FALSE(vantor->BrowsingDefFiles());
    EXPECT_EQ(vantor->DesignLeft(), 281);
    EXPECT_EQ(vantor->DesignTop(), 5);
    EXPECT_EQ(*vantor->NetNumber(), NetNotOpen);
}

TEST(MainForm, StartUpState) {
    DemoForm form;
    EXPECT_EQ(form->Label5->Caption(), "") << "the resource leaves the file label empty";
    form.ShowAndWait();
    EXPECT_EQ(form.FocusedControl(), form->Edit1);
    for (const TEdit* box : form.SampleBoxes()) EXPECT_EQ(box->Text(), "0") << box->Name();
    EXPECT_EQ(form->Edit11->Text(), "");
    EXPECT_EQ(form->ComboBox1->Text(), "Choose file name");
    EXPECT_EQ(form->Label5->Caption(), kStoredFile) << "the first activation shows the file";
    // The label sizes itself to the new text.
    EXPECT_GT(form->Label5->Width(), 100);
}

// The order in which the keyboard focus goes round the form.
const std::vector<std::string> kKeyboardOrder{"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6",
                                              "Edit7", "Edit8", "Edit9", "Edit10", "ExecuteButton",
                                              "CloseButton", "Edit11", "ComboBox1"};

// Lost focus becomes the text "(none)", so it shows up in the compared list at the step where it
// happened instead of crashing on a null pointer.
std::string FocusedName(const DemoForm& form) {
    const TWinControl* control = form.FocusedControl();
    return control ? control->Name() : "(none)";
}

TEST(MainForm, TabAndShiftTabGoRoundInTabOrder) {
    DemoForm form;
    form.ShowAndWait();
    std::vector<std::string> forward{FocusedName(form)};
    // One Tab for each of the 14 controls leads back to the start, so the list holds 15 names with
    // Edit1 both first and last.
    for (std::size_t i = 0; i < kKeyboardOrder.size(); ++i) {
        PressKey(Qt::Key_Tab);
        forward.push_back(FocusedName(form));
    }
    std::vector<std::string> expected = kKeyboardOrder;
    expected.push_back("Edit1");
    EXPECT_EQ(forward, expected);

    std::vector<std::string> backward{FocusedName(form)};
    for (std::size_t i = 0; i < kKeyboardOrder.size(); ++i) {
        // Qt reports Shift+Tab as its own key, Backtab, with the Shift modifier still set.
        PressKey(Qt::Key_Backtab, Qt::ShiftModifier);
        backward.push_back(FocusedName(form));
    }
    // The expected round begins and ends with Edit1, so its reverse is exactly the backward round:
    // Edit1, ComboBox1, Edit11 and so on down to Edit1.
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(backward, expected);
}

// Walks Qt's own chain of widgets instead of pressing keys, so a wrong link shows even where key
// handling would hide it.
TEST(MainForm, FocusChainFollowsTabOrder) {
    DemoForm form;
    form.ShowAndWait();
    std::map<const QWidget*, std::string> control_of;
    for (TComponent* component : form->Components()) {
        if (auto* control = dynamic_cast<TControl*>(component)) control_of[control->Widget()] = control->Name();
    }
    // The control that a widget of the chain belongs to (the widget itself
    // or the nearest parent that stands for a control).
    auto owning_control = [&](const QWidget* w) -> std::string {
        for (; w; w = w->parentWidget()) {
            if (auto it = control_of.find(w); it != control_of.end()) return it->second;
        }
        // No control lies above this widget; the walk below skips such widgets.
        return {};
    };
    QWidget* start = form->Edit1->Widget();
    std::vector<std::string> chain{"Edit1"};
    int steps = 0;
    // The chain is a ring, so the walk ends on coming back to Edit1. The limit of 1000 steps keeps
    // a chain that never returns there from hanging the test.
    for (QWidget* w = start->nextInFocusChain(); w != start && steps < 1000; w = w->nextInFocusChain(), ++steps) {
        // Tab would pass over these widgets. Visibility is asked relative to the form, so it does
        // not depend on whether the form itself is showing.
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(form->Widget()) || !w->isEnabled()) continue;
        const std::string name = owning_control(w);
        // Neighbouring widgets of one control count once: an editable combo box and its inner line
        // edit both resolve to ComboBox1. Edit1 is not added again at the end, so the result
        // matches kKeyboardOrder as it stands.
        if (!name.empty() && name != chain.back()) chain.push_back(name);
    }
    EXPECT_EQ(chain, kKeyboardOrder);
}

// One key press and its visible effects. The last field tells whether the key went in as text:
// "1e" means that the letter was typed after the "1" already in the box.
struct KeyCase {
    const char* label;
    const char* focus;  // the control that has the focus when the key is pressed
    int key;
    int modifiers;
    bool executes;
    bool closes;
    const char* edit1_after;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.label; }

// Alt with a letter reaches its button from an edit field or the combo box. The bare letter does
// so while a button has the focus, but in an input box it is text. The last three rows pin down
// that the form has no default button for Enter and no cancel button for Esc.
const KeyCase kKeys[] = {
    {"AltEInAnInputBoxPressesExecute", "Edit1", Qt::Key_E, Qt::AltModifier, true, false, "1"},
    {"AltCInAnInputBoxPressesCloseDemo", "Edit1", Qt::Key_C, Qt::AltModifier, false, true, "1"},
    {"AltEInTheComboBoxPressesExecute", "ComboBox1", Qt::Key_E, Qt::AltModifier, true, false, "1"},
    {"AltCInTheResultBoxPressesCloseDemo", "Edit11", Qt::Key_C, Qt::AltModifier, false, true, "1"},
    {"EInAnInputBoxIsText", "Edit1", Qt::Key_E, 0, false, false, "1e"},
    {"CInAnInputBoxIsText", "Edit1", Qt::Key_C, 0, false, false, "1c"},
    {"EWhileCloseDemoHasTheFocusPressesExecute", "CloseButton", Qt::Key_E, 0, true, false, "1"},
    {"CWhileExecuteHasTheFocusPressesCloseDemo", "ExecuteButton", Qt::Key_C, 0, false, true, "1"},
    {"EnterPressesTheFocusedButton", "ExecuteButton", Qt::Key_Return, 0, true, false, "1"},
    {"SpacePressesTheFocusedButton", "CloseButton", Qt::Key_Space, 0, false, true, "1"},
    {"EnterInAnInputBoxPressesNoButton", "Edit1", Qt::Key_Return, 0, false, false, "1"},
    {"EscPressesNoButton", "Edit1", Qt::Key_Escape, 0, false, false, "1"},
    {"EscOnAButtonPressesNoButton", "ExecuteButton", Qt::Key_Escape, 0, false, false, "1"},
};

class Keys : public testing::TestWithParam<KeyCase> {};

TEST_P(Keys, PressTheRightButton) {
    const KeyCase& c = GetParam();
    DemoForm form;
    form.ShowAndWait();
    // The stored network gives the mean, 5.5 for these samples, which cannot be confused with the
    // empty result box of a form that has not run.
    form.SetSamples({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
    auto* focus = dynamic_cast<TWinControl*>(form->FindComponent(c.focus));
    ASSERT_NE(focus, nullptr);
    focus->SetFocus();
    // The key goes to whichever widget has the focus, so pressing it before the focus has arrived
    // would test the wrong control.
    ASSERT_TRUE(QTest::qWaitFor([&] { return HasFocus(*focus); }, 2000));

    PressKey(c.key, c.modifiers);
    // A button is pressed at once (no animated press, no timer); what a key
    // posts is done once the events posted so far have been delivered.
    ASSERT_TRUE(DeliverEventsPostedSoFar());

    EXPECT_EQ(form->Edit11->Text(), c.executes ? "5.5" : "");
    // Closing hides the form but leaves the object alive, which is why its boxes can still be read
    // here.
    EXPECT_EQ(!form->Widget()->isVisible(), c.closes);
    EXPECT_EQ(form->Edit1->Text(), c.edit1_after);
}

INSTANTIATE_TEST_SUITE_P(MainForm, Keys, testing::ValuesIn(kKeys),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
