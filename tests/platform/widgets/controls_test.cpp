// SPDX-License-Identifier: MIT
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

#include "platform_testing/focus.h"
#include "test_form.h"
#include "widget_test_support.h"

namespace {

// Checks how the controls of a loaded form look and behave: their places, fonts and colours, the
// tab order and the keys that press buttons. The fixture shows a new form for each test and puts
// counters in place of the two buttons' click handlers. Tests send keys to whichever widget has
// the focus, which is Edit1 at the start, and read the outcome from the wrapper objects, from the
// Qt widgets under them, or from both. The last test needs no form and checks the accelerator
// letter found in a caption.
class ShownTestForm : public testing::Test {
protected:
    void SetUp() override {
        form_.reset(LoadTestForm(nullptr));
        // The form's control pointers are filled in by loading; this stops the test here rather
        // than at a null pointer later.
        ASSERT_TRUE(form_->Edit1);
        form_->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Widget()));
        // Count the presses of both buttons instead of closing the form.
        form_->RunButton->SetOnClick([this](TComponent*) { ++run_presses_; });
        form_->CloseButton->SetOnClick([this](TComponent*) { ++close_presses_; });
    }

    std::unique_ptr<TTestForm> form_;
    int run_presses_ = 0;
    int close_presses_ = 0;
};

TEST_F(ShownTestForm, ControlsStandWhereTheResourcePutsThem) {
    struct Case {
        TControl* control;
        QRect geometry;
    };
    // Positions are relative to the parent: Edit1 at 9, 21 lies in Panel1 at 16, 59, which puts it
    // at 25, 80 in the form.
    const Case cases[] = {
        {form_->Files, {18, 21, 174, 21}},      {form_->Panel1, {16, 59, 276, 96}},
        {form_->Edit1, {9, 21, 41, 21}},        {form_->Edit2, {62, 21, 41, 21}},
        {form_->Edit3, {115, 21, 41, 21}},      {form_->RunButton, {46, 208, 75, 25}},
        {form_->CloseButton, {185, 207, 75, 25}}, {form_->Result, {78, 174, 147, 21}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.control->Widget()->geometry(), c.geometry) << c.control->Name();
        // The wrapper must report the same rectangle as the widget, so both are compared with the
        // stored one.
        EXPECT_EQ(QRect(c.control->Left(), c.control->Top(), c.control->Width(), c.control->Height()), c.geometry)
            << c.control->Name();
    }
    EXPECT_EQ(form_->Edit1->Widget()->parentWidget(), form_->Panel1->Widget());
    EXPECT_EQ(form_->RunButton->Widget()->parentWidget(), form_->Widget());
    // The outer rectangle, frame included; the client area is what is left.
    const QWidget* window = form_->Widget();
    EXPECT_EQ(window->frameGeometry(), QRect(200, 104, 321, 266));
    EXPECT_EQ(form_->Left(), 200);
    EXPECT_EQ(form_->Height(), 266);
    EXPECT_EQ(form_->Widget()->windowTitle(), "Test Form");
}

TEST_F(ShownTestForm, ControlsDoNotMoveWhenTheFormIsResized) {
    form_->SetWidth(600);
    form_->SetHeight(500);
    QApplication::processEvents();
    EXPECT_EQ(form_->Widget()->frameGeometry(), QRect(200, 104, 600, 500));
    EXPECT_EQ(form_->RunButton->Widget()->geometry(), QRect(46, 208, 75, 25));
    // The user drags the frame: the form reports the new size.
    form_->Widget()->resize(form_->Widget()->width() + 10, form_->Widget()->height());
    QApplication::processEvents();
    // Width counts the frame, but resize works on the client area; 10 more pixels inside turn 600
    // into 610.
    EXPECT_EQ(form_->Width(), 610);
    form_->SetWidth(600);
    form_->SetLeft(150);
    QApplication::processEvents();
    // Moving the left edge to 150 must keep the top and both sizes.
    EXPECT_EQ(form_->Widget()->frameGeometry(), QRect(150, 104, 600, 500));
}

TEST_F(ShownTestForm, FontsAreInheritedUnlessSet) {
    struct Case {
        TControl* control;
        int pixel_size;
        bool bold;
    };
    const Case cases[] = {
        {form_->Heading, 12, true}, {form_->Caption1, 11, false}, {form_->Edit1, 11, false},
        {form_->RunButton, 11, false}, {form_->Files, 11, false},
    };
    for (const Case& c : cases) {
        const QFont font = c.control->Widget()->font();
        EXPECT_EQ(font.pixelSize(), c.pixel_size) << c.control->Name();
        EXPECT_EQ(font.bold(), c.bold) << c.control->Name();
        // QFont holds the family asked for, while QFontInfo tells which one is really used after
        // font matching.
        EXPECT_EQ(QFontInfo(font).family(), "Liberation Sans") << c.control->Name();
    }
    EXPECT_EQ(form_->Heading->Widget()->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_FALSE(form_->Heading->ParentFont());
    EXPECT_TRUE(form_->Edit1->ParentFont());

    TFont larger = form_->Font();
    // A negative height gives the character size, so -14 becomes a pixel size of 14; a positive
    // one means the whole cell.
    larger.SetHeight(-14);
    // The lowest byte is red, so 0x0000FF is red and not blue.
    larger.SetColor(0x0000FF);
    form_->SetFont(larger);
    EXPECT_EQ(form_->Edit1->Widget()->font().pixelSize(), 14);
    EXPECT_EQ(form_->Edit1->Widget()->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(form_->Caption1->Widget()->font().pixelSize(), 14);
    // Heading has a font of its own and ParentFont off, so the form's new font passes it by.
    EXPECT_EQ(form_->Heading->Widget()->font().pixelSize(), 12);

    // Turning ParentFont on takes over the form's font at once: the size goes from 12 to 14 and
    // the bold style is lost.
    form_->Heading->SetParentFont(true);
    EXPECT_EQ(form_->Heading->Widget()->font().pixelSize(), 14);
    EXPECT_FALSE(form_->Heading->Widget()->font().bold());
}

TEST_F(ShownTestForm, CellHeightsAndColoursConvert) {
    TFont cell;
    cell.SetHeight(20);
    // A positive height is the full line height of the font. Pixel sizes are whole numbers, so the
    // result may be off by one.
    EXPECT_NEAR(QFontMetrics(ToQFont(cell)).height(), 20, 1);
    struct ColorCase {
        TColor color;
        QColor expected;
    };
    // Colours are stored as blue, green, red from the high byte down: 0x00336699 has red 0x99,
    // green 0x66 and blue 0x33. clWindowText is no fixed colour but follows the application's
    // palette.
    const ColorCase colors[] = {
        {clBlack, QColor(0, 0, 0)},         {0x0000FF, QColor(255, 0, 0)},
        {0xFF0000, QColor(0, 0, 255)},      {0x00336699, QColor(0x99, 0x66, 0x33)},
        {clWindowText, QGuiApplication::palette().color(QPalette::WindowText)},
    };
    for (const ColorCase& c : colors) EXPECT_EQ(ToQColor(c.color), c.expected) << c.color;
}

TEST_F(ShownTestForm, LabelsSizeThemselvesToTheirCaption) {
    TLabel* label = form_->Heading;
    const QFontMetrics metrics(label->Widget()->font());
    EXPECT_EQ(label->Width(), metrics.horizontalAdvance("Inputs"));
    EXPECT_EQ(label->Height(), metrics.height());
    // The label grows to the right, so its left edge stays where the resource put it.
    EXPECT_EQ(label->Left(), 17);
    label->SetCaption("A much longer caption");
    EXPECT_EQ(label->Width(), metrics.horizontalAdvance("A much longer caption"));
    EXPECT_EQ(label->Widget()->width(), label->Width());
    label->SetCaption("");
    // An empty caption is measured as one space, so the label does not shrink to zero width.
    EXPECT_EQ(label->Width(), metrics.horizontalAdvance(" "));
    label->SetAutoSize(false);
    label->SetWidth(200);
    label->SetCaption("x");
    // With AutoSize off, the width set by hand survives a new caption.
    EXPECT_EQ(label->Width(), 200);
    EXPECT_EQ(label->Widget()->focusPolicy(), Qt::NoFocus);
}

TEST_F(ShownTestForm, PanelsAreRaised) {
    auto* frame = qobject_cast<QFrame*>(form_->Panel1->Widget());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameShape(), QFrame::Panel);
    EXPECT_EQ(frame->frameShadow(), QFrame::Raised);
    EXPECT_EQ(frame->focusPolicy(), Qt::NoFocus);
}

TEST_F(ShownTestForm, TabWalksTheStoredOrder) {
    EXPECT_TRUE(HasFocus(*form_->Edit1));
    // Tab goes through the three edit boxes inside the panel before it moves on to the form's
    // other controls, and wraps around from Files to Edit1. The panel takes no focus itself.
    const std::vector<TWinControl*> order{form_->Edit2, form_->Edit3, form_->RunButton, form_->CloseButton,
                                          form_->Result, form_->Files, form_->Edit1};
    for (TWinControl* next : order) {
        QTest::keyClick(FocusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(HasFocus(*next)) << "expected " << next->Name();
    }
    QTest::keyClick(FocusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(HasFocus(*form_->Files));

    struct Case {
        TWinControl* control;
        int tab_order;
    };
    // Tab orders count anew within each parent, which is why Panel1 and Edit1 are both 0. The form
    // has no parent to be ordered in and reports -1.
    const Case cases[] = {{form_->Panel1, 0}, {form_->Edit1, 0}, {form_->Edit2, 1}, {form_->Edit3, 2},
                          {form_->RunButton, 1}, {form_->Result, 3}, {form_->Files, 4}, {form_.get(), -1}};
    for (const Case& c : cases) EXPECT_EQ(c.control->TabOrder(), c.tab_order) << c.control->Name();
}

TEST_F(ShownTestForm, ChangingATabOrderMovesTheControl) {
    // Files moves from 4 to 1 and the controls from there on shift up by one: RunButton from 1 to
    // 2, Result from 3 to 4.
    form_->Files->SetTabOrder(1);
    EXPECT_EQ(form_->Files->TabOrder(), 1);
    EXPECT_EQ(form_->RunButton->TabOrder(), 2);
    EXPECT_EQ(form_->Result->TabOrder(), 4);
    // Edit3 is the last stop in the panel, so the next Tab shows which control follows the panel.
    form_->Edit3->SetFocus();
    QTest::keyClick(FocusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(HasFocus(*form_->Files));
    form_->Files->SetTabStop(false);
    QTest::keyClick(FocusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(HasFocus(*form_->RunButton));
}

TEST_F(ShownTestForm, EditBoxesSelectTheirTextWhenTabbedInto) {
    EXPECT_EQ(form_->Edit1->LineEdit()->selectedText(), "0");
    QTest::keyClick(FocusWidget(), Qt::Key_Tab);
    EXPECT_EQ(form_->Edit2->LineEdit()->selectedText(), "0");
    // Typing replaces the selected "0"; without the selection the text would not be just "12".
    QTest::keyClicks(FocusWidget(), "12");
    EXPECT_EQ(form_->Edit2->Text().Str(), "12");
}

TEST_F(ShownTestForm, KeysPressButtonsAsTheClassicFormDoes) {
    struct Case {
        const char* what;
        TWinControl* focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int runs;
        int closes;
        const char* edit1_text;  // Edit1 afterwards
    };
    // A plain letter works as an accelerator while a button has the focus; in an edit or combo box
    // it is text, and there the accelerator needs Alt. Enter presses the focused button and no
    // other.
    const Case cases[] = {
        {"Alt+R from an edit box", form_->Edit1, Qt::Key_R, Qt::AltModifier, 1, 0, "0"},
        {"Alt+C from an edit box", form_->Edit1, Qt::Key_C, Qt::AltModifier, 0, 1, "0"},
        {"R in an edit box is text", form_->Edit1, Qt::Key_R, Qt::NoModifier, 0, 0, "0r"},
        {"Enter in an edit box", form_->Edit1, Qt::Key_Return, Qt::NoModifier, 0, 0, "0"},
        {"Esc in an edit box", form_->Edit1, Qt::Key_Escape, Qt::NoModifier, 0, 0, "0"},
        {"R on the run button", form_->RunButton, Qt::Key_R, Qt::NoModifier, 1, 0, "0"},
        {"C on the run button", form_->RunButton, Qt::Key_C, Qt::NoModifier, 0, 1, "0"},
        {"R on the close button", form_->CloseButton, Qt::Key_R, Qt::NoModifier, 1, 0, "0"},
        {"shift+R on the close button", form_->CloseButton, Qt::Key_R, Qt::ShiftModifier, 1, 0, "0"},
        {"X on a button", form_->RunButton, Qt::Key_X, Qt::NoModifier, 0, 0, "0"},
        {"Enter on the run button", form_->RunButton, Qt::Key_Return, Qt::NoModifier, 1, 0, "0"},
        {"keypad Enter on the close button", form_->CloseButton, Qt::Key_Enter, Qt::KeypadModifier, 0, 1, "0"},
        {"Space on the close button", form_->CloseButton, Qt::Key_Space, Qt::NoModifier, 0, 1, "0"},
        {"Esc on a button", form_->RunButton, Qt::Key_Escape, Qt::NoModifier, 0, 0, "0"},
        {"R in the combo box is text", form_->Files, Qt::Key_R, Qt::NoModifier, 0, 0, "0"},
    };
    for (const Case& c : cases) {
        // Text and counters start afresh for each case, so no case sees an earlier one's presses.
        // Edit1 has kept the focus since the first case when R is typed, so the letter is added to
        // the "0" and gives "0r".
        form_->Edit1->SetText("0");
        run_presses_ = close_presses_ = 0;
        c.focus->SetFocus();
        ASSERT_TRUE(HasFocus(*c.focus)) << c.what;
        QTest::keyClick(FocusWidget(), c.key, c.modifiers);
        EXPECT_EQ(run_presses_, c.runs) << c.what;
        EXPECT_EQ(close_presses_, c.closes) << c.what;
        EXPECT_EQ(form_->Edit1->Text().Str(), c.edit1_text) << c.what;
    }
}

TEST_F(ShownTestForm, DisabledButtonsIgnoreTheirAccelerator) {
    form_->RunButton->SetEnabled(false);
    QTest::keyClick(FocusWidget(), Qt::Key_R, Qt::AltModifier);
    // The plain letter needs a button with the focus, so this tries the second way to the
    // accelerator after Alt+R from the edit box.
    form_->CloseButton->SetFocus();
    QTest::keyClick(FocusWidget(), Qt::Key_R);
    EXPECT_EQ(run_presses_, 0);
    EXPECT_FALSE(form_->RunButton->Widget()->isEnabled());
}

TEST(Accelerators, LetterOfCaption) {
    struct Case {
        const char* caption;
        char letter;
    };
    // The letter after a single & counts, in lower case, and 0 means none. A doubled && stands for
    // a literal ampersand and is skipped as a pair, so "Fish && &Chips" gives c and "&&Literal"
    // gives nothing.
    const Case cases[] = {{"&Execute", 'e'}, {"&Close Demo", 'c'}, {"Save &As", 'a'}, {"No accelerator", 0},
                          {"Fish && &Chips", 'c'}, {"Ends with &", 0}, {"&&Literal", 0}, {"&9 lives", '9'}};
    for (const Case& c : cases) EXPECT_EQ(AcceleratorOf(c.caption), c.letter) << c.caption;
}

}  // namespace
