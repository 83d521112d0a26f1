// SPDX-License-Identifier: MIT
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include "platform/dialogs.h"
#include "platform_testing/focus.h"
#include "platform_testing/posted_events.h"
#include "test_form.h"
#include "widget_test_support.h"

namespace {

// Closes the next modal box once it is up, as a user pressing OK would.
void CloseNextModalBox() {
    QTimer::singleShot(0, [] {
        WaitFor([] { return QApplication::activeModalWidget() != nullptr; });
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    });
}

class FormActivation : public testing::Test {
protected:
    void SetUp() override {
        form_.reset(LoadTestForm(nullptr));
        form_->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Widget()));
        ASSERT_TRUE(WaitFor([&] { return form_->activations > 0; }));
    }
    std::unique_ptr<TTestForm> form_;
};

// The form runs OnActivate from a queued call when the focus arrives; once
// the calls queued before a later one have run, a second activation would
// have run too.
TEST_F(FormActivation, RunsOnceWhenTheFirstFocusArrives) {
    ASSERT_TRUE(DeliverEventsPostedSoFar());
    EXPECT_EQ(form_->activations, 1);
    EXPECT_EQ(QApplication::activeWindow(), form_->Widget());
    EXPECT_TRUE(HasFocus(*form_->Edit1));
    QTest::keyClick(FocusWidget(), Qt::Key_Tab);
    form_->Result->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return HasFocus(*form_->Result); }));
    ASSERT_TRUE(DeliverEventsPostedSoFar());
    EXPECT_EQ(form_->activations, 1);
}

TEST_F(FormActivation, NotAgainAfterAModalBoxCloses) {
    for (int box = 0; box < 2; ++box) {
        CloseNextModalBox();
        MessageDlg("A status message", mtInformation);
        // The window system gives the form its place back.
        ASSERT_TRUE(ShowAndActivate(form_->Widget()));
        ASSERT_TRUE(WaitFor([&] { return HasFocus(*form_->Edit1); }));
        ASSERT_TRUE(DeliverEventsPostedSoFar());
    }
    EXPECT_TRUE(HasFocus(*form_->Edit1));
    EXPECT_EQ(form_->activations, 1);
}

TEST_F(FormActivation, NotAgainAfterSwitchingAwayAndBack) {
    QWidget other;  // stands for another program's window
    other.setGeometry(600, 100, 100, 100);
    ASSERT_TRUE(ShowAndActivate(&other));
    ASSERT_TRUE(ShowAndActivate(form_->Widget()));
    ASSERT_TRUE(WaitFor([&] { return HasFocus(*form_->Edit1); }));
    ASSERT_TRUE(DeliverEventsPostedSoFar());
    EXPECT_EQ(form_->activations, 1);
}

TEST_F(FormActivation, AgainWhenAnotherFormWasActiveInBetween) {
    std::unique_ptr<TTestForm> second(LoadTestForm(nullptr));
    second->SetLeft(600);
    second->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(second->Widget()));
    ASSERT_TRUE(WaitFor([&] { return second->activations == 1; }));
    EXPECT_EQ(QApplication::activeWindow(), second->Widget());
    ASSERT_TRUE(ShowAndActivate(form_->Widget()));
    EXPECT_TRUE(WaitFor([&] { return form_->activations == 2; }));
    second.reset();
    EXPECT_EQ(QApplication::activeWindow(), form_->Widget());
}

// Getting the focus back after a box is no entering of the box: what the
// user typed stays unselected, and further typing goes on after it.
TEST_F(FormActivation, TypingGoesOnAfterABox) {
    QTest::keyClick(FocusWidget(), Qt::Key_End);
    QTest::keyClicks(FocusWidget(), "12");
    CloseNextModalBox();
    MessageDlg("A status message", mtInformation);
    ASSERT_TRUE(WaitFor([&] { return HasFocus(*form_->Edit1); }, 1000));
    EXPECT_TRUE(form_->Edit1->LineEdit()->selectedText().isEmpty());
    QTest::keyClicks(FocusWidget(), "3");
    EXPECT_EQ(form_->Edit1->Text().Str(), "0123");
}

// The platform, not the window system, hands the form its place back when
// a box closes: bare X servers have no window manager to do it, and without
// it the form's accelerators are dead and typed keys land unfocused. Boxes
// come in a row (a run with ShowMessages), and X hands the place back late,
// so a box may open while no window is active at all.
TEST_F(FormActivation, AModalBoxGivesTheFormItsPlaceBack) {
    for (const bool handed_back_late : {false, true}) {
        for (int box = 0; box < 3; ++box) {
            if (handed_back_late) QApplication::setActiveWindow(nullptr);
            CloseNextModalBox();
            MessageDlg("A status message", mtInformation);
            EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == form_->Widget(); }, 1000))
                << "after box " << box + 1 << (handed_back_late ? ", handed back late" : "");
        }
    }
    EXPECT_TRUE(HasFocus(*form_->Edit1));
    EXPECT_EQ(form_->activations, 1);
}

}  // namespace
