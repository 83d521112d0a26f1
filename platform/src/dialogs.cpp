/*
 * Builds message boxes and turns the button pressed into a modal result. MessageDlg packs its
 * arguments into a request, and ShowMessageBox hands that to the installed presenter or, when
 * there is none, to a Qt box. The button table ties both ends together: it supplies the captions
 * of the request, and the Qt side looks the results up again by those captions.
 * RecordedMessageBoxes installs a presenter that stores each request and returns a fixed answer,
 * then puts the previous one back when destroyed. The presenter is a single slot shared by the
 * whole process.
 */
#include "platform/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <array>
#include <cstdio>
#include <utility>

#include "modal_owner.h"

namespace {

struct ButtonSpec {
    TMsgDlgBtn bit;
    // Also the key by which ResultOfCaption finds the result, so captions must stay unique in the
    // table.
    const char* caption;
    TModalResult result;
};

// In the order the buttons appear in a box, left to right.
constexpr std::array<ButtonSpec, 8> kButtons{{
    {mbYes, "&Yes", mrYes},
    {mbNo, "&No", mrNo},
    {mbOK, "&OK", mrOk},
    {mbCancel, "&Cancel", mrCancel},
    {mbAbort, "&Abort", mrAbort},
    {mbRetry, "&Retry", mrRetry},
    {mbIgnore, "&Ignore", mrIgnore},
    // There is no help system to show a topic from; the button closes the box.
    {mbHelp, "&Help", mrNone},
}};

struct TypeLook {
    const char* caption;  // nullptr: the application's title
    MessageIcon icon;
};

// A null caption is resolved later, in MakeMessageDlgRequest. Custom boxes and values outside the
// enumeration both end there.
TypeLook DescribeType(TMsgDlgType type) {
    switch (type) {
        case mtWarning: return {"Warning", MessageIcon::Warning};
        case mtError: return {"Error", MessageIcon::Stop};
        case mtInformation: return {"Information", MessageIcon::Information};
        case mtConfirmation: return {"Confirm", MessageIcon::Question};
        case mtCustom: break;
    }
    return {nullptr, MessageIcon::None};
}

// The match is exact, ampersand included. A request built elsewhere with a caption not in the
// table gets mrNone for that button.
TModalResult ResultOfCaption(const std::string& caption) {
    for (const ButtonSpec& b : kButtons) {
        if (caption == b.caption) return b.result;
    }
    return mrNone;
}

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Warning: return QMessageBox::Warning;
        case MessageIcon::Stop: return QMessageBox::Critical;
        case MessageIcon::Information: return QMessageBox::Information;
        case MessageIcon::Question: return QMessageBox::Question;
        case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Esc and the close box press the button that means "no action": Cancel,
// else No, else OK, as a box with a single OK button is dismissed with it.
QAbstractButton* PickEscapeButton(const std::vector<std::pair<QAbstractButton*, int>>& buttons) {
    // The wanted result drives the outer loop, so rank decides and not position: Yes, No, Cancel
    // gives Cancel, and Yes, No gives No. Abort, Retry, Ignore has none of the three and yields
    // nullptr.
    for (int wanted : {mrCancel, mrNo, mrOk}) {
        for (const auto& [button, result] : buttons) {
            if (result == wanted) return button;
        }
    }
    return nullptr;
}

int ShowWithQt(const MessageBoxRequest& request) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // No GUI to show it on: say so rather than crash, and report the box
        // as closed without a choice.
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        return mrCancel;
    }
    // Must be declared before the box, so that its destructor activates the window again only
    // after the box is gone.
    const ModalOwner owner;
    QMessageBox box(owner.Window());
    box.setWindowTitle(QString::fromStdString(request.caption));
    // Keeps Qt from guessing that a text with tags in it is rich text.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(request.text));
    box.setIcon(ToQtIcon(request.icon));
    box.setWindowModality(Qt::ApplicationModal);

    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (const std::string& caption : request.buttons) {
        // Every button has the same role, so the role says nothing about the choice; the result is
        // kept beside the button instead.
        QPushButton* button = box.addButton(QString::fromStdString(caption), QMessageBox::AcceptRole);
        buttons.emplace_back(button, ResultOfCaption(caption));
    }
    // The first button is the default, which for MessageDlg means the first chosen one in table
    // order, such as Yes in a Yes and No box.
    if (!buttons.empty()) box.setDefaultButton(static_cast<QPushButton*>(buttons.front().first));
    box.setEscapeButton(PickEscapeButton(buttons));
    box.exec();

    for (const auto& [button, result] : buttons) {
        if (button == box.clickedButton()) return result;
    }
    // Reached when the box closed without one of the listed buttons being clicked.
    return mrCancel;
}

// Empty until SetMessageBoxPresenter is called, and an empty presenter makes ShowMessageBox use
// Qt.
MessageBoxPresenter& CurrentPresenter() {
    static MessageBoxPresenter presenter;
    return presenter;
}

MessageBoxRequest MakeMessageDlgRequest(const ShortString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                        int help_context) {
    const TypeLook look = DescribeType(type);
    MessageBoxRequest request;
    request.caption = look.caption ? look.caption : QCoreApplication::applicationName().toStdString();
    request.text = text.Str();
    request.icon = look.icon;
    // Only carried along for a presenter to read; ShowWithQt does not use it.
    request.help_context = help_context;
    // The order follows the table, not the caller: Cancel combined with Yes gives Yes, then
    // Cancel.
    for (const ButtonSpec& b : kButtons) {
        if (buttons & b.bit) request.buttons.emplace_back(b.caption);
    }
    // An empty set of buttons still gets one to close the box with, and pressing it returns mrOk.
    if (request.buttons.empty()) request.buttons.emplace_back("&OK");
    return request;
}

}  // namespace

// Hands back the presenter it replaces, so that a caller can restore it later. Passing an empty
// one returns to the Qt box.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    return std::exchange(CurrentPresenter(), std::move(presenter));
}

int ShowMessageBox(const MessageBoxRequest& request) {
    const MessageBoxPresenter& presenter = CurrentPresenter();
    return presenter ? presenter(request) : ShowWithQt(request);
}

int MessageDlg(const ShortString& text, TMsgDlgType type, TMsgDlgButtons buttons, int help_context) {
    return ShowMessageBox(MakeMessageDlgRequest(text, type, buttons, help_context));
}

// The presenter holds this object's address, so the object must stay in place while installed.
// Nested recorders must be destroyed in reverse order, or an outer one's presenter would be put
// back after its object is gone.
RecordedMessageBoxes::RecordedMessageBoxes(int answer)
    : previous_(SetMessageBoxPresenter([this, answer](const MessageBoxRequest& request) {
          boxes_.push_back(request);
          return answer;
      })) {}

RecordedMessageBoxes::~RecordedMessageBoxes() {
    SetMessageBoxPresenter(std::move(previous_));
}

// Copies the texts in the order the boxes were shown.
std::vector<std::string> RecordedMessageBoxes::Texts() const {
    std::vector<std::string> texts;
    texts.reserve(boxes_.size());
    for (const MessageBoxRequest& box : boxes_) texts.push_back(box.text);
    return texts;
}
