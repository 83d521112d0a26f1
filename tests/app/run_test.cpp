// SPDX-License-Identifier: MIT
// The program's own road: the application object creates the main form
// from its resource, Run shows it and returns 0 once it is closed, in
// whichever way the user closes it.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "demounit.h"
#include "platform/application.h"
#include "platform_testing/focus.h"

namespace {

int g_argc = 0;
char** g_argv = nullptr;

struct CloseCase {
    const char* label;
    std::function<void(TVantorDemoForm&)> close;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.label; }

const CloseCase kCloses[] = {
    {"CloseDemoButton", [](TVantorDemoForm& f) { QTest::mouseClick(f.CloseButton->PushButton(), Qt::LeftButton); }},
    {"AltC", [](TVantorDemoForm& f) { QTest::keyClick(f.Edit1->Widget(), Qt::Key_C, Qt::AltModifier); }},
    // The system menu and Alt+F4 ask the window to close.
    {"WindowClose", [](TVantorDemoForm& f) { f.Widget()->close(); }},
};

class RunTest : public testing::TestWithParam<CloseCase> {};

TEST_P(RunTest, EndsWithExitCodeZeroWhenTheMainFormCloses) {
    TApplication application(g_argc, g_argv);
    application.CreateForm(VantorDemoForm);
    ASSERT_NE(VantorDemoForm, nullptr);
    EXPECT_EQ(application.MainForm(), VantorDemoForm);

    bool shown = false;
    bool timed_out = false;
    std::string label_while_running;
    QTimer::singleShot(0, [&] {
        QWidget* window = VantorDemoForm->Widget();
        shown = QTest::qWaitForWindowActive(window, 5000) &&
                QTest::qWaitFor([] { return HasFocus(*VantorDemoForm->Edit1); }, 5000);
        QCoreApplication::processEvents();  // the activation's handler
        label_while_running = VantorDemoForm->Label5->Caption().Str();
        GetParam().close(*VantorDemoForm);
    });
    // Should the close not end the loop, this does, and the test says so.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timed_out = true;
        application.Terminate();
    });
    guard.start(15000);

    EXPECT_EQ(application.Run(), 0);
    EXPECT_FALSE(timed_out) << "closing the main form did not end the loop";
    EXPECT_TRUE(shown) << "the main form was not active with the focus in Edit1";
    EXPECT_EQ(label_while_running, "c:\\temp\\tvantor\\netfile1.def");
}

INSTANTIATE_TEST_SUITE_P(Application, RunTest, testing::ValuesIn(kCloses),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    QApplication qt_application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    g_argc = argc;
    g_argv = argv;
    return RUN_ALL_TESTS();
}
