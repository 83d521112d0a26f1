// SPDX-License-Identifier: MIT
#include "platform/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

#include "base/message_box.h"
#include "base/modal_owner.h"

namespace {

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Warning: return QMessageBox::Warning;
        case MessageIcon::Stop: return QMessageBox::Critical;
        case MessageIcon::Information: return QMessageBox::Information;
        case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void ShowMessageBox(const std::string& caption, const std::string& text, MessageIcon icon) {
    // The cast fails both when there is no application object and when it is a QCoreApplication
    // without widgets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // No GUI to show it on: say so rather than crash.
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return;
    }
    // Declared before the box so that it is destroyed after it: the window is activated again once
    // the box is gone.
    const ModalOwner owner;
    QMessageBox box(owner.Window());
    box.setWindowTitle(QString::fromStdString(caption));
    // Left to itself, Qt guesses the format and would render text that looks like HTML as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    box.setIcon(ToQtIcon(icon));
    // Blocks input to every window of the program, even when the box has no parent.
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    // Esc and the close box dismiss the box as its one button does.
    box.setEscapeButton(ok);
    box.exec();
}

// The three known types return from the switch. Any other value falls through to a box titled with
// the application's name, without an icon.
void MessageDlg(const ShortString& text, TMsgDlgType type) {
    switch (type) {
        case mtWarning: return ShowMessageBox("Warning", text.Str(), MessageIcon::Warning);
        case mtError: return ShowMessageBox("Error", text.Str(), MessageIcon::Stop);
        case mtInformation: return ShowMessageBox("Information", text.Str(), MessageIcon::Information);
    }
    ShowMessageBox(QCoreApplication::applicationName().toStdString(), text.Str(), MessageIcon::None);
}
