// SPDX-License-Identifier: MIT
#include "platform/application.h"

#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "platform/exceptions.h"
#include "platform_testing/recorded_message_boxes.h"
#include "test_form.h"
#include "widget_test_support.h"

namespace {

// Only the last extension goes, so "my.demo.bin" gives "my.demo". The first letter keeps its case
// and the rest become small. The last path shows that a letter may take more than one byte: É
// stays as it is and MILE is lowered.
TEST(ApplicationTitle, FileNameWithoutExtensionFirstLetterKept) {
    struct Case {
        const char* path;
        const char* title;
    };
    const Case cases[] = {
        {"/usr/lib/vantor/VantorDemo", "Vantordemo"},
        {"/usr/lib/vantor/vantordemo", "vantordemo"},
        {"C:/DEMO/VANTORDEMO.EXE", "Vantordemo"},
        {"/opt/x/my.demo.bin", "my.demo"},
        {"relative/xYZ", "xyz"},
        {"/opt/\xC3\x89MILE", "\xC3\x89mile"},
    };
    for (const Case& c : cases) EXPECT_EQ(TitleFromExecutable(c.path).Str(), c.title) << c.path;
}

// The arguments are members so that they outlive the application each test builds from them. The
// name is a writable array because argv takes char*, and the list ends with a null pointer as
// main's does.
class ApplicationObject : public testing::Test {
protected:
    int argc_ = 1;
    char name_[32] = "platform_widgets_tests";
    char* argv_[2] = {name_, nullptr};
};

TEST_F(ApplicationObject, TitleComesFromTheExecutable) {
    TApplication app(argc_, argv_);
    // The global pointer must lead to the living application object.
    EXPECT_EQ(Application, &app);
    EXPECT_EQ(app.Title().Str(), "platform_widgets_tests");
    EXPECT_EQ(QCoreApplication::applicationName(), "platform_widgets_tests");
}

// Three ways of closing must end alike: Run returns 0, the application is terminated and the form
// is hidden.
TEST_F(ApplicationObject, ClosingTheMainFormEndsTheLoop) {
    using Closer = void (*)(TTestForm&);
    const Closer closers[] = {
        [](TTestForm& f) { f.CloseButton->Click(); },
        [](TTestForm& f) { QTest::keyClick(f.CloseButton->Widget(), Qt::Key_C, Qt::AltModifier); },
        [](TTestForm& f) { f.Widget()->close(); },  // the system menu, Alt+F4
    };
    // Each way gets an application and forms of its own, because the previous round ended its loop
    // and closed its form.
    for (const Closer close : closers) {
        TApplication app(argc_, argv_);
        TTestForm* form = nullptr;
        app.CreateForm(form);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(app.MainForm(), form);
        TTestForm* second = nullptr;
        // The first form created is the main form, and a later one must not take its place.
        app.CreateForm(second);
        EXPECT_EQ(app.MainForm(), form);
        // The timer can fire only once Run is turning the event loop, so the form is closed from
        // inside the loop. Waiting for the activation too means the form is fully up before it is
        // closed.
        QTimer::singleShot(0, [&] {
            WaitFor([&] { return form->Widget()->isVisible() && form->activations == 1; });
            close(*form);
        });
        EXPECT_EQ(app.Run(), 0);
        EXPECT_TRUE(app.Terminated());
        EXPECT_FALSE(form->Widget()->isVisible());
    }
    // Each application was destroyed at the end of its round, and the global pointer must not be
    // left pointing at it.
    EXPECT_EQ(Application, nullptr);
}

// The test program embeds a 16 and a 48 pixel image (vantor_embed_icon).
TEST_F(ApplicationObject, EveryWindowCarriesTheEmbeddedIconInEachSize) {
    TApplication app(argc_, argv_);
    TTestForm* form = nullptr;
    app.CreateForm(form);
    for (const QIcon& icon : {QApplication::windowIcon(), form->Widget()->windowIcon()}) {
        QList<QSize> sizes = icon.availableSizes();
        // Sorting by width frees the comparison from the order in which the icon lists its sizes.
        std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
        EXPECT_EQ(sizes, (QList<QSize>{QSize(16, 16), QSize(48, 48)}));
        // The colour in the middle shows that the picture itself arrived, not just an image of the
        // right size.
        EXPECT_EQ(icon.pixmap(QSize(16, 16)).toImage().pixelColor(8, 8), QColor(0xc0, 0x30, 0x20));
    }
}

// A Terminate that comes before the loop starts must not be forgotten: Run returns 0 and the main
// form is never shown.
TEST_F(ApplicationObject, TerminateBeforeRunReturnsAtOnce) {
    TApplication app(argc_, argv_);
    TTestForm* form = nullptr;
    app.CreateForm(form);
    app.Terminate();
    EXPECT_EQ(app.Run(), 0);
    EXPECT_FALSE(form->Widget()->isVisible());
}

TEST_F(ApplicationObject, AFormWithoutAResourceIsReported) {
    RecordedMessageBoxes boxes;
    TApplication app(argc_, argv_);
    TPlainForm* form = nullptr;
    // The failure is shown in a box during this call and does not leave it as an exception. It is
    // remembered as well, since Run below returns 1.
    app.CreateForm(form);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Critical);
    EXPECT_NE(boxes.Texts()[0].find("no form resource of class TPlainForm"), std::string::npos) << boxes.Texts()[0];
    EXPECT_EQ(app.Run(), 1);
}

// A null `text` means that the expected words are taken from EOverflow's own message, with a full
// stop added.
struct ThrownCase {
    const char* what;
    std::function<void()> thrower;
    const char* text;
};

TEST_F(ApplicationObject, AnExceptionLeavingAHandlerShowsTheDefaultErrorBox) {
    // The platform's own exceptions show their message, ended with a full stop. The text of
    // another standard exception is kept from the user and replaced by a general sentence, which
    // also serves for a thrown int; running out of memory has its own wording.
    const ThrownCase cases[] = {
        {"conversion error", [] { throw EConvertError("'abc' is not a valid floating point value"); },
         "'abc' is not a valid floating point value."},
        {"overflow", [] { throw EOverflow(); }, nullptr},
        {"other exception", [] { throw std::runtime_error("vector::_M_range_check"); }, "An unexpected error occurred."},
        {"out of memory", [] { throw std::bad_alloc(); }, "Out of memory."},
        {"not an exception class", [] { throw 42; }, "An unexpected error occurred."},
    };
    TApplication app(argc_, argv_);
    TTestForm* form = nullptr;
    app.CreateForm(form);
    for (const ThrownCase& c : cases) {
        // A new recorder for each case starts with an empty list, so exactly one box must follow.
        // It also presses OK, without which the click below would not return.
        RecordedMessageBoxes boxes;
        form->RunButton->SetOnClick([&](TComponent*) { c.thrower(); });
        // Clicking the Qt button sends the exception through Qt's own signal, the way a user's
        // click would.
        static_cast<QPushButton*>(form->RunButton->Widget())->click();
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.what;
        const RecordedBox& box = boxes.Boxes()[0];
        if (c.text) {
            EXPECT_EQ(box.text, c.text) << c.what;
        } else {
            EXPECT_EQ(box.text, EOverflow().Message().Str() + ".") << c.what;
        }
        EXPECT_EQ(box.caption, "platform_widgets_tests") << c.what;
        EXPECT_EQ(box.icon, QMessageBox::Critical) << c.what;
        EXPECT_EQ(box.buttons, std::vector<std::string>{"&OK"}) << c.what;
    }
    // The program goes on normally afterwards.
    int clicks = 0;
    // This also replaces the last throwing handler, which refers to a loop variable that no longer
    // exists.
    form->RunButton->SetOnClick([&](TComponent*) { ++clicks; });
    form->RunButton->Click();
    EXPECT_EQ(clicks, 1);
}

// No recorder is used here: the test itself finds the box as the active modal widget and closes
// it.
TEST_F(ApplicationObject, TheErrorBoxIsARealModalBox) {
    TApplication app(argc_, argv_);
    TTestForm* form = nullptr;
    app.CreateForm(form);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    QString shown_text;
    QString shown_title;
    // The timer has to be set before the key press, because the key press does not return until
    // the box is closed. The timer's code then runs while the box is up.
    QTimer::singleShot(0, [&] {
        WaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; });
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Without a box the two texts stay empty, and the comparisons at the end fail.
        if (!box) return;
        shown_text = box->text();
        shown_title = box->windowTitle();
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        box->accept();
    });
    form->RunButton->SetOnClick([](TComponent*) { throw EConvertError("'x' is not a valid floating point value"); });
    QTest::keyClick(FocusWidget(), Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(shown_text, "'x' is not a valid floating point value.");
    EXPECT_EQ(shown_title, "platform_widgets_tests");
}

// True means that the call ran through, false that an exception was caught. The caught one has
// already been shown in a box by then, and the call that went well shows none.
TEST(EventDispatch, ReportsWhetherItCaughtSomething) {
    RecordedMessageBoxes boxes;
    EXPECT_TRUE(DispatchEvent([] {}));
    EXPECT_FALSE(DispatchEvent([] { throw EConvertError("bad"); }));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"bad."});
}

}  // namespace
