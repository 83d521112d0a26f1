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
#include <string>
#include <vector>

namespace {

struct TypeCase {
    TMsgDlgType type;
    const char* caption;  // nullptr: the application's name
    MessageIcon icon;
};

class MessageDlgTypes : public testing::TestWithParam<TypeCase> {};

TEST_P(MessageDlgTypes, CaptionAndIconFollowTheType) {
    const TypeCase& c = GetParam();
    QCoreApplication::setApplicationName("Vantordemo");
    RecordedMessageBoxes boxes;
    EXPECT_EQ(MessageDlg("Network opened", c.type, mbOK, 0), mrOk);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const MessageBoxRequest& box = boxes.Boxes().front();
    EXPECT_EQ(box.caption, c.caption ? c.caption : "Vantordemo");
    EXPECT_EQ(box.icon, c.icon);
    EXPECT_EQ(box.text, "Network opened");
    EXPECT_EQ(box.buttons, std::vector<std::string>{"&OK"});
}

INSTANTIATE_TEST_SUITE_P(Types, MessageDlgTypes,
                         testing::Values(TypeCase{mtWarning, "Warning", MessageIcon::Warning},
                                         TypeCase{mtError, "Error", MessageIcon::Stop},
                                         TypeCase{mtInformation, "Information", MessageIcon::Information},
                                         TypeCase{mtConfirmation, "Confirm", MessageIcon::Question},
                                         TypeCase{mtCustom, nullptr, MessageIcon::None},
                                         TypeCase{static_cast<TMsgDlgType>(9), nullptr, MessageIcon::None}));

TEST(MessageDlg, ButtonsInTheirFixedOrder) {
    struct Case {
        TMsgDlgButtons buttons;
        std::vector<std::string> captions;
    };
    const Case cases[] = {
        {mbOK, {"&OK"}},
        {mbOK | mbCancel, {"&OK", "&Cancel"}},
        {mbCancel | mbNo | mbYes, {"&Yes", "&No", "&Cancel"}},
        {mbHelp | mbIgnore | mbRetry | mbAbort, {"&Abort", "&Retry", "&Ignore", "&Help"}},
        {0, {"&OK"}},
    };
    for (const Case& c : cases) {
        RecordedMessageBoxes boxes(mrYes);
        EXPECT_EQ(MessageDlg("?", mtConfirmation, c.buttons, 17), mrYes);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].buttons, c.captions) << c.buttons;
        EXPECT_EQ(boxes.Boxes()[0].help_context, 17);
    }
}

TEST(MessageDlg, RecordingNestsAndRestoresThePresenter) {
    RecordedMessageBoxes outer(mrOk);
    {
        RecordedMessageBoxes inner(mrNo);
        EXPECT_EQ(MessageDlg("one", mtWarning, mbYes | mbNo, 0), mrNo);
        EXPECT_EQ(inner.Texts(), std::vector<std::string>{"one"});
    }
    EXPECT_EQ(MessageDlg("two", mtWarning, mbOK, 0), mrOk);
    EXPECT_EQ(outer.Texts(), std::vector<std::string>{"two"});
}

// Drives the real box once it is up: `act` gets the modal box. A watchdog
// rejects the box if the action never ran, so a fault fails instead of hanging.
void WhenBoxShows(std::function<void(QMessageBox&)> act) {
    auto* poll = new QTimer;
    auto deadline = std::make_shared<int>(500);
    QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act), deadline] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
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

QAbstractButton* ButtonCaptioned(QMessageBox& box, const QString& caption) {
    for (QAbstractButton* b : box.buttons()) {
        if (b->text() == caption) return b;
    }
    return nullptr;
}

struct RealBoxCase {
    const char* label;
    TMsgDlgButtons buttons;
    const char* press;  // a button caption, or nullptr for Esc
    int expected;
};

class RealMessageBox : public testing::TestWithParam<RealBoxCase> {};

TEST_P(RealMessageBox, ReturnsTheResultOfThePressedButton) {
    const RealBoxCase& c = GetParam();
    QString seen_title;
    QStringList seen_buttons;
    WhenBoxShows([&](QMessageBox& box) {
        seen_title = box.windowTitle();
        for (QAbstractButton* b : box.buttons()) seen_buttons << b->text();
        if (c.press) {
            if (QAbstractButton* b = ButtonCaptioned(box, c.press)) b->click();
            else box.close();
        } else {
            QTest::keyClick(&box, Qt::Key_Escape);
        }
    });
    EXPECT_EQ(MessageDlg("Proceed?", mtConfirmation, c.buttons, 0), c.expected);
    EXPECT_EQ(seen_title, "Confirm");
    if (c.press) {
        EXPECT_TRUE(seen_buttons.contains(c.press)) << seen_buttons.join(',').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Buttons, RealMessageBox,
                         testing::Values(RealBoxCase{"ok", mbOK, "&OK", mrOk},
                                         RealBoxCase{"no", mbYes | mbNo, "&No", mrNo},
                                         RealBoxCase{"retry", mbAbort | mbRetry | mbIgnore, "&Retry", mrRetry},
                                         RealBoxCase{"escape_only_ok", mbOK, nullptr, mrOk},
                                         RealBoxCase{"escape_cancel", mbYes | mbNo | mbCancel, nullptr, mrCancel},
                                         RealBoxCase{"escape_no", mbYes | mbNo, nullptr, mrNo}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(RealMessageBoxText, IsPlainTextNeverMarkup) {
    const QString markup = "<b>bold</b> & <i>x</i>";
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenBoxShows([&](QMessageBox& box) {
        shown = box.text();
        format = box.textFormat();
        icon = box.icon();
        for (QLabel* label : box.findChildren<QLabel*>()) {
            if (label->text() == markup) format = label->textFormat();
        }
        box.buttons().front()->click();
    });
    EXPECT_EQ(MessageDlg(markup.toStdString(), mtError, mbOK, 0), mrOk);
    EXPECT_EQ(shown, markup);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(icon, QMessageBox::Critical);
}

}  // namespace
