// SPDX-License-Identifier: MIT
#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform_testing/focus.h"
#include "test_form.h"
#include "widget_test_support.h"

namespace {

using Events = std::vector<std::string>;

// Drives the test form's combo box with key, mouse and wheel events and compares the events logged
// by the form and the text left in the box. SetUp loads and shows a new form for each test, waits
// until its window is active and gives the box the focus. Key, Type and TypeText then send their
// input straight to the box's line edit. The form keeps its log in an events list, in the order
// the handlers ran, and TakeEvents empties that list as it returns it, so a test compares just
// what happened since the previous call.
class ComboBoxAsUsed : public testing::Test {
protected:
    void SetUp() override {
        form_.reset(LoadTestForm(nullptr));
        form_->Show();
        // A failed assertion in SetUp keeps the test body from running, so the tests can rely on
        // an active window and a focused box.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Widget()));
        combo_ = form_->Files;
        combo_->SetFocus();
        ASSERT_TRUE(HasFocus(*combo_));
    }

    QLineEdit* Field() const { return combo_->ComboWidget()->lineEdit(); }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(Field(), key, modifiers); }
    void Type(const char* text) { QTest::keyClicks(Field(), text); }
    // Sends the whole string as the text of one key press and release, where keyClicks makes a
    // click of each character. That way "é" needs no key code of its own.
    void TypeText(const QString& text) {
        QTest::sendKeyEvent(QTest::Press, Field(), Qt::Key_unknown, text, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, Field(), Qt::Key_unknown, text, Qt::NoModifier);
    }
    // Clears through the keyboard, as a user would, so OnChange runs; callers that compare events
    // afterwards call TakeEvents first.
    void ClearField() {
        Key(Qt::Key_A, Qt::ControlModifier);
        Key(Qt::Key_Delete);
    }
    // Opens the list, clicks the middle of the item and waits for the list to close, so that a
    // following pick starts from a closed list. A failed assertion here leaves this helper but not
    // the calling test.
    void PickWithMouse(int index) {
        QComboBox* box = combo_->ComboWidget();
        box->showPopup();
        QAbstractItemView* view = box->view();
        ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }));
        // visualRect answers in viewport coordinates, which is why the click goes to the viewport
        // and not to the view.
        const QRect item = view->visualRect(view->model()->index(index, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
        ASSERT_TRUE(WaitFor([&] { return !view->isVisible(); }));
    }
    Events TakeEvents() { return std::exchange(form_->events, {}); }

    std::unique_ptr<TTestForm> form_;
    // Borrowed from form_, so it must not be used once the form is gone.
    TComboBox* combo_ = nullptr;
};

TEST_F(ComboBoxAsUsed, StartsWithTheStoredTextAndNoEvent) {
    EXPECT_EQ(combo_->Text().Str(), "Choose file name");
    EXPECT_EQ(combo_->Items(), (std::vector<std::string>{"c:\\temp\\one.def", "two.def", "three.def"}));
    EXPECT_TRUE(combo_->ComboWidget()->isEditable());
    EXPECT_EQ(combo_->ComboWidget()->maxVisibleItems(), 8);
    EXPECT_EQ(combo_->ItemHeight(), 14);
    // An editable QComboBox completes typed text and adds it to the list on Enter unless told
    // otherwise; a null completer and NoInsert turn both off.
    EXPECT_EQ(combo_->ComboWidget()->completer(), nullptr);
    EXPECT_EQ(combo_->ComboWidget()->insertPolicy(), QComboBox::NoInsert);
    EXPECT_TRUE(form_->events.empty());
}

TEST_F(ComboBoxAsUsed, EveryEditRunsOnChangeWithTheNewText) {
    struct Step {
        const char* what;
        std::function<void()> act;
        Events events;
        const char* text;
    };
    // The steps share one field, and each starts from the text and caret left by the one before:
    // "net" loses its last letter to Backspace, then Home and Delete take the "n" and leave "e".
    // Reordering them changes the expected events.
    const Step steps[] = {
        {"select all and type", [&] { Key(Qt::Key_A, Qt::ControlModifier); Type("n"); }, {"change:n"}, "n"},
        {"typing", [&] { Type("et"); }, {"change:ne", "change:net"}, "net"},
        {"backspace", [&] { Key(Qt::Key_Backspace); }, {"change:ne"}, "ne"},
        {"home, delete", [&] { Key(Qt::Key_Home); Key(Qt::Key_Delete); }, {"change:e"}, "e"},
        {"caret moves only", [&] { Key(Qt::Key_End); Key(Qt::Key_Left); }, {}, "e"},
        {"cut everything", [&] { Key(Qt::Key_A, Qt::ControlModifier); Key(Qt::Key_X, Qt::ControlModifier); }, {"change:"}, ""},
        {"paste", [&] { QApplication::clipboard()->setText("c:\\x.def"); Key(Qt::Key_V, Qt::ControlModifier); },
         {"change:c:\\x.def"}, "c:\\x.def"},
        {"undo", [&] { Key(Qt::Key_Z, Qt::ControlModifier); }, {"change:"}, ""},
        {"no inline completion", [&] { Type("t"); }, {"change:t"}, "t"},
        {"Enter", [&] { Key(Qt::Key_Return); }, {}, "t"},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(TakeEvents(), s.events) << s.what;
        EXPECT_EQ(combo_->Text().Str(), s.text) << s.what;
        // The wrapper's text and the line edit's text are checked apart, so a change that reaches
        // just one of them is noticed.
        EXPECT_EQ(Field()->text().toStdString(), s.text) << s.what;
    }
    // Enter was pressed on "t", which is not an item, and the list still holds its three.
    EXPECT_EQ(combo_->Items().size(), 3u);
}

TEST_F(ComboBoxAsUsed, PickingAnItemCopiesItThenClicksThenChanges) {
    PickWithMouse(1);
    EXPECT_EQ(TakeEvents(), (Events{"click:two.def", "change:two.def"}));
    // The item already shown, picked again.
    PickWithMouse(1);
    EXPECT_EQ(TakeEvents(), (Events{"click:two.def", "change:two.def"}));
    // Edited, then the same item picked: the item's text comes back.
    Type("x");
    // The letter lands behind the item's text and logs a change without a click.
    EXPECT_EQ(TakeEvents(), Events{"change:two.defx"});
    PickWithMouse(1);
    EXPECT_EQ(TakeEvents(), (Events{"click:two.def", "change:two.def"}));
    PickWithMouse(0);
    EXPECT_EQ(TakeEvents(), (Events{"click:c:\\temp\\one.def", "change:c:\\temp\\one.def"}));
}

TEST_F(ComboBoxAsUsed, ArrowKeysPickTheNextItem) {
    // The stored text is not one of the items, so the first Down lands on item 0 rather than on
    // item 1.
    Key(Qt::Key_Down);
    EXPECT_EQ(TakeEvents(), (Events{"click:c:\\temp\\one.def", "change:c:\\temp\\one.def"}));
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_EQ(TakeEvents(), (Events{"click:two.def", "change:two.def", "click:three.def", "change:three.def"}));
    Key(Qt::Key_Down);  // already the last
    Key(Qt::Key_Up);
    // The single pair belongs to the Up from "three.def" to "two.def"; the Down at the end of the
    // list logged nothing.
    EXPECT_EQ(TakeEvents(), (Events{"click:two.def", "change:two.def"}));
}

// With the list dropped down (Alt+Down) the arrow and page keys pick as
// they move, as with the list up: every item they reach is copied into the
// field and runs OnClick and OnChange. Esc then closes the list and keeps
// the last item; Enter on it closes the list and picks nothing more.
TEST_F(ComboBoxAsUsed, KeysInTheDroppedListPickAsTheyMove) {
    QAbstractItemView* view = combo_->ComboWidget()->view();
    const auto drop_down = [&] {
        Key(Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }));
    };
    const auto in_list = [&](Qt::Key key) { QTest::keyClick(view, key); };
    struct Step {
        Qt::Key key;
        Events events;
        const char* text;
    };
    drop_down();
    EXPECT_TRUE(TakeEvents().empty()) << "dropping the list down picks nothing";
    const Step steps[] = {
        {Qt::Key_Down, {"click:c:\\temp\\one.def", "change:c:\\temp\\one.def"}, "c:\\temp\\one.def"},
        {Qt::Key_Down, {"click:two.def", "change:two.def"}, "two.def"},
        {Qt::Key_PageDown, {"click:three.def", "change:three.def"}, "three.def"},
        {Qt::Key_Down, {}, "three.def"},  // already the last
        {Qt::Key_PageUp, {"click:c:\\temp\\one.def", "change:c:\\temp\\one.def"}, "c:\\temp\\one.def"},
        {Qt::Key_Up, {}, "c:\\temp\\one.def"},  // already the first
        {Qt::Key_Down, {"click:two.def", "change:two.def"}, "two.def"},
    };
    for (const Step& s : steps) {
        in_list(s.key);
        EXPECT_EQ(TakeEvents(), s.events) << s.text;
        EXPECT_EQ(combo_->Text().Str(), s.text);
        EXPECT_EQ(Field()->text().toStdString(), s.text);
        EXPECT_TRUE(view->isVisible()) << "a move closed the list";
    }
    in_list(Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !view->isVisible(); }));
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(combo_->Text().Str(), "two.def") << "Esc threw the pick away";

    drop_down();
    EXPECT_EQ(view->currentIndex().row(), 1) << "the list opens on the item shown";
    in_list(Qt::Key_Up);
    EXPECT_EQ(TakeEvents(), (Events{"click:c:\\temp\\one.def", "change:c:\\temp\\one.def"}));
    in_list(Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !view->isVisible(); }));
    EXPECT_EQ(TakeEvents(), Events{}) << "Enter picked the item again";
    EXPECT_EQ(combo_->Text().Str(), "c:\\temp\\one.def");
}

// The wheel turns through the items like the arrow keys, but only while the
// box has the focus: scrolling over a form never changes a box the user is
// not working in, nor moves the focus there.
TEST_F(ComboBoxAsUsed, TheWheelPicksOnlyWhileTheBoxHasTheFocus) {
    const auto wheel = [&](QWidget* target, int notches) {
        const QPointF inside(target->width() / 2.0, target->height() / 2.0);
        // One wheel notch is 120 units and a negative delta turns down the list, so notches = 1
        // sends -120 and moves to the next item.
        QWheelEvent event(inside, target->mapToGlobal(inside), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);  // as from the window system, focus rules included
        qApp->notify(target, &event);  // sendEvent would make it non-spontaneous
    };
    QComboBox* box = combo_->ComboWidget();
    // The line edit covers part of the box and gets wheel events of its own, so both widgets are
    // tried.
    for (QWidget* target : {static_cast<QWidget*>(box), static_cast<QWidget*>(Field())}) {
        SCOPED_TRACE(target->metaObject()->className());
        form_->Edit1->SetFocus();
        ASSERT_TRUE(HasFocus(*form_->Edit1));
        TakeEvents();
        // One notch each way: even if the second undid the first, the events would show it.
        wheel(target, 1);
        wheel(target, -1);
        EXPECT_TRUE(TakeEvents().empty());
        EXPECT_EQ(combo_->Text().Str(), "Choose file name");
        EXPECT_TRUE(HasFocus(*form_->Edit1));
        EXPECT_FALSE(HasFocus(*combo_));
    }
    combo_->SetFocus();
    ASSERT_TRUE(HasFocus(*combo_));
    // No item is current yet, so two notches down pick items 0 and 1, and the notch back up
    // returns to item 0.
    wheel(Field(), 1);
    wheel(Field(), 1);
    wheel(box, -1);
    EXPECT_EQ(TakeEvents(), (Events{"click:c:\\temp\\one.def", "change:c:\\temp\\one.def", "click:two.def",
                                    "change:two.def", "click:c:\\temp\\one.def", "change:c:\\temp\\one.def"}));
    EXPECT_EQ(combo_->Text().Str(), "c:\\temp\\one.def");
}

// With the list down the field keeps the keyboard, as the classic combo
// box's does: typing and the editing keys change the text, each change runs
// OnChange, and closing the list changes nothing more.
TEST_F(ComboBoxAsUsed, TypingWhileTheListIsDownEditsTheField) {
    ClearField();
    TakeEvents();
    QComboBox* box = combo_->ComboWidget();
    box->showPopup();
    QAbstractItemView* view = box->view();
    ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }));
    // The keys go to the list, which has the keyboard while it is open, and must still arrive in
    // the field. "tw", Backspace and "wo" pass through t, tw, t, tw and two.
    QTest::keyClicks(view, "tw");
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClicks(view, "wo");
    EXPECT_EQ(TakeEvents(), (Events{"change:t", "change:tw", "change:t", "change:tw", "change:two"}));
    EXPECT_TRUE(view->isVisible());
    QTest::keyClick(view, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !view->isVisible(); }));
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(combo_->Text().Str(), "two");
}

TEST_F(ComboBoxAsUsed, TypingAnItemsTextIsNoPick) {
    ClearField();
    TakeEvents();
    Type("two.def");
    // Seven characters give seven changes; a click on reaching the item's full text would make the
    // count larger.
    EXPECT_EQ(TakeEvents().size(), 7u);
    Key(Qt::Key_Return);
    Key(Qt::Key_Tab);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(combo_->Text().Str(), "two.def");
    EXPECT_EQ(combo_->Items().size(), 3u);
}

QString Times(int n, const QString& unit) { return unit.repeated(n); }

// The field holds 255 characters however many bytes they take in UTF-8
// (a character outside the BMP is one, though Qt keeps it in two units).
// What goes beyond is cut from the end of what was put in, as the classic
// field does with a paste; an edit of which nothing fits is no change.
TEST_F(ComboBoxAsUsed, TheFieldTakes255Characters) {
    const QString e_acute = QString::fromUtf8("\xC3\xA9");
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
    struct Case {
        const char* label;
        QString start;
        bool at_home;  // the cursor at the start instead of the end
        bool paste;    // pasted, else typed
        QString put;
        QString expected;
    };
    const Case cases[] = {
        {"254 then one more", Times(254, "a"), false, false, "b", Times(254, "a") + "b"},
        {"full, typed", Times(255, "a"), false, false, "b", Times(255, "a")},
        {"two-byte characters", Times(254, e_acute), false, false, e_acute, Times(255, e_acute)},
        {"two-byte, full", Times(255, e_acute), false, false, e_acute, Times(255, e_acute)},
        {"a surrogate pair is one", Times(254, clef), false, false, clef, Times(255, clef)},
        {"pasted, fits whole", "", false, true, Times(128, e_acute), Times(128, e_acute)},
        {"pasted, too long", "x", false, true, Times(300, e_acute), "x" + Times(254, e_acute)},
        {"pasted pairs, too long", "", false, true, Times(256, clef), Times(255, clef)},
        {"pasted in front", Times(250, "a"), true, true, "bcdefgh", "bcdef" + Times(250, "a")},
        {"pasted, full", Times(255, e_acute), false, true, "abc", Times(255, e_acute)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        combo_->SetText(ShortString(c.start.toStdString()));
        if (Field()->text() != c.start) {
            ADD_FAILURE() << "the field did not take the program's text";
            continue;
        }
        Key(c.at_home ? Qt::Key_Home : Qt::Key_End);
        TakeEvents();
        if (c.paste) {
            QApplication::clipboard()->setText(c.put);
            Key(Qt::Key_V, Qt::ControlModifier);
        } else {
            TypeText(c.put);
        }
        EXPECT_EQ(Field()->text(), c.expected);
        EXPECT_EQ(combo_->Text().Str(), c.expected.toStdString());
        EXPECT_EQ(combo_->Text().Length(), static_cast<std::size_t>(c.expected.toUcs4().size()));
        const bool changed = c.expected != c.start;
        EXPECT_EQ(TakeEvents(), changed ? Events{"change:" + c.expected.toStdString()} : Events{});
    }
}

TEST_F(ComboBoxAsUsed, ProgramChangesRunNoEvent) {
    combo_->SetText("typed by the program");
    combo_->SetItems({"x", "y"});
    // Replacing the items leaves the text alone, even though it is not among the new ones.
    EXPECT_EQ(combo_->Text().Str(), "typed by the program");
    combo_->SetText("x");
    EXPECT_EQ(combo_->Text().Str(), "x");
    // Items stay in the order given.
    combo_->SetItems({"b", "C", "a"});
    EXPECT_EQ(combo_->Items(), (std::vector<std::string>{"b", "C", "a"}));
    EXPECT_TRUE(form_->events.empty());
}

}  // namespace
