// SPDX-License-Identifier: MIT
#include "platform/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform_testing/recorded_message_boxes.h"

namespace {

// Checks what MessageDlg shows and when it returns. The type cases use RecordedMessageBoxes and
// read the caption, icon, text and buttons from its record; the others open a real QMessageBox.
// MessageDlg then blocks in the box's modal event loop, so WhenBoxShows must be called first: its
// timer fires inside that loop, and the callback inspects the box and closes it.
struct TypeCase {
    TMsgDlgType type;
    const char* caption;  // nullptr: the application's name
    QMessageBox::Icon icon;
};

class MessageDlgTypes : public testing::TestWithParam<TypeCase> {};

TEST_P(MessageDlgTypes, CaptionAndIconFollowTheType) {
    const TypeCase& c = GetParam();
    QCoreApplication::setApplicationName("Vantordemo");
    RecordedMessageBoxes boxes;
    MessageDlg("Network opened", c.type);
    // Has to be fatal, since front() on an empty list would be undefined behaviour.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const RecordedBox& box = boxes.Boxes().front();
    EXPECT_EQ(box.caption, c.caption ? c.caption : "Vantordemo");
    EXPECT_EQ(box.icon, c.icon);
    EXPECT_EQ(box.text, "Network opened");
    EXPECT_EQ(box.buttons, std::vector<std::string>{"&OK"});
}

INSTANTIATE_TEST_SUITE_P(Types, MessageDlgTypes,
                         testing::Values(TypeCase{mtWarning, "Warning", QMessageBox::Warning},
                                         TypeCase{mtError, "Error", QMessageBox::Critical},
                                         TypeCase{mtInformation, "Information", QMessageBox::Information},
                                         TypeCase{static_cast<TMsgDlgType>(9), nullptr, QMessageBox::NoIcon}));

// Drives the real box once it is up: `act` gets the modal box. A watchdog
// rejects the box if the action never ran, so a fault fails instead of hanging.
void WhenBoxShows(std::function<void(QMessageBox&)> act) {
    auto* poll = new QTimer;
    // 500 ticks of 10 ms give about five seconds. The count sits behind a pointer because the
    // lambda outlives this function and, not being mutable, cannot change its own copies.
    auto deadline = std::make_shared<int>(500);
    QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act), deadline] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            // Stopped before the action, which may run events, so that a further tick cannot call
            // it twice. deleteLater is needed because the timer is still emitting the signal that
            // runs this lambda.
            poll->stop();
            poll->deleteLater();
            act(*box);
        } else if (--*deadline == 0) {
            poll->stop();
            poll->deleteLater();
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
        }
    });
    poll->start(10);
}

struct CloseCase {
    const char* label;
    std::function<void(QMessageBox&)> close;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.label; }

class RealMessageBox : public testing::TestWithParam<CloseCase> {};

// However the user closes it, the box returns, and only then.
TEST_P(RealMessageBox, ReturnsOnceTheUserClosedIt) {
    bool closed = false;
    QString seen_title;
    QStringList seen_buttons;
    // Capturing by reference works because the callback runs while MessageDlg below is still
    // blocking, with these locals alive.
    WhenBoxShows([&](QMessageBox& box) {
        seen_title = box.windowTitle();
        for (QAbstractButton* b : box.buttons()) seen_buttons << b->text();
        GetParam().close(box);
        closed = true;
    });
    MessageDlg("Proceed?", mtWarning);
    EXPECT_TRUE(closed);
    EXPECT_EQ(seen_title, "Warning");
    EXPECT_EQ(seen_buttons, QStringList{"&OK"});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Escape and the close box work because QMessageBox makes a sole button its escape button.
INSTANTIATE_TEST_SUITE_P(
    Ways, RealMessageBox,
    testing::Values(CloseCase{"ok_button", [](QMessageBox& box) { box.buttons().front()->click(); }},
                    CloseCase{"enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }},
                    CloseCase{"escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
                    CloseCase{"close_box", [](QMessageBox& box) { box.close(); }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RealMessageBoxText, IsPlainTextNeverMarkup) {
    const QString markup = "<b>bold</b> & <i>x</i>";
    QString shown;
    // The starting values differ from the expected ones, so a callback that never ran fails the
    // test.
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenBoxShows([&](QMessageBox& box) {
        shown = box.text();
        format = box.textFormat();
        icon = box.icon();
        // The label that carries the text decides how it is drawn, so its format, if found,
        // replaces the box's own.
        for (QLabel* label : box.findChildren<QLabel*>()) {
            if (label->text() == markup) format = label->textFormat();
        }
        // Ends the modal loop; without it MessageDlg would not return, since the polling timer has
        // already stopped.
        box.buttons().front()->click();
    });
    MessageDlg(markup.toStdString(), mtError);
    EXPECT_EQ(shown, markup);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(icon, QMessageBox::Critical);
}

}  // namespace
