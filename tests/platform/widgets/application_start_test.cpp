// SPDX-License-Identifier: MIT
// The application object as the program's main() makes it, with no Qt
// application before it: the program reads no arguments, so Qt's own
// options on the command line must change nothing, while Qt's environment
// (QT_QPA_PLATFORM, which every test here sets to offscreen) still counts.
#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <string>

#include "platform/application.h"

namespace {

TEST(ApplicationStart, QtTakesNoOptionsFromTheCommandLine) {
    std::string words[] = {"vantordemo", "-reverse", "-platform", "minimal", "-style", "fusion", "extra"};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(),
                    words[4].data(), words[5].data(), words[6].data(), nullptr};
    int argc = 7;
    ASSERT_EQ(QCoreApplication::instance(), nullptr);

    TApplication application(argc, argv);

    EXPECT_EQ(QGuiApplication::platformName().toStdString(), "offscreen");
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(QCoreApplication::arguments().join(' ').toStdString(), "vantordemo");
    // The caller's command line is left as it was.
    EXPECT_EQ(argc, 7);
    EXPECT_STREQ(argv[1], "-reverse");
    EXPECT_STREQ(argv[6], "extra");
}

}  // namespace
