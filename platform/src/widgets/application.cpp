// SPDX-License-Identifier: MIT
#include "platform/application.h"

#include <QApplication>
#include <QDirIterator>
#include <QEventLoop>
#include <QIcon>
#include <filesystem>

#include "platform/executable.h"
#include "platform/form.h"
#include "platform/format_settings.h"
#include "base/message_box.h"

TApplication* Application = nullptr;

ShortString TitleFromExecutable(const std::string& host_path) {
    std::string name = std::filesystem::path(host_path).stem().string();
    for (std::size_t i = 1; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 'A' && c <= 'Z') name[i] = static_cast<char>(c - 'A' + 'a');
    }
    return ShortString(name);
}

namespace {

// The program's icon: the images embedded with vantor_embed_icon, one per
// size. Null when the program embeds none.
QIcon EmbeddedIcon() {
    QIcon icon;
    QDirIterator images(QStringLiteral(":/vantor/icon"), QDir::Files, QDirIterator::Subdirectories);
    while (images.hasNext()) icon.addFile(images.next());
    return icon;
}

}  // namespace

TApplication::TApplication(int argc, char** argv)
    : TComponent(nullptr), program_(argc > 0 && argv && argv[0] ? argv[0] : "") {
    qt_argv_[0] = program_.data();
    if (!QApplication::instance()) own_qt_app_ = std::make_unique<QApplication>(qt_argc_, qt_argv_);
    QApplication::setQuitOnLastWindowClosed(false);
    Application = this;
    InitFormatSettings();
    RegisterPlatformClasses();
    SetTitle(TitleFromExecutable(ExecutableHostPath()));
    // Every window shows it (on X, as its _NET_WM_ICON).
    if (const QIcon icon = EmbeddedIcon(); !icon.isNull()) QApplication::setWindowIcon(icon);
}

TApplication::~TApplication() {
    // The forms' widgets must go before Qt's application object does.
    while (!Components().empty()) delete Components().back();
    if (Application == this) Application = nullptr;
}

const TClass& TApplication::StaticClass() {
    static const TClass cls("TApplication", &TComponent::StaticClass(), nullptr, {});
    return cls;
}

void TApplication::SetTitle(const ShortString& title) {
    title_ = title;
    QCoreApplication::setApplicationName(QString::fromStdString(title_.Str()));
}

void TApplication::FormCreated(TForm& form) {
    if (!main_form_) main_form_ = &form;
    if (const auto error = ReadFormResource(form)) {
        failed_ = true;
        ShowMessageBox(title_.Str(), "The form " + form.ClassType().Name() + " could not be read: " + error->Text() + ".",
                       MessageIcon::Stop);
    }
}

void TApplication::FormDestroyed(const TForm* form) {
    if (main_form_ == form) main_form_ = nullptr;
}

int TApplication::Run() {
    if (failed_) return 1;
    if (terminated_ || !main_form_) return 0;
    main_form_->Show();
    // A loop of our own: QCoreApplication::exit would also make every later
    // modal box return at once.
    QEventLoop loop;
    loop_ = &loop;
    const int code = terminated_ ? 0 : loop.exec();
    loop_ = nullptr;
    return code;
}

void TApplication::Terminate() {
    terminated_ = true;
    if (loop_) loop_->exit(0);
}

void TApplication::ShowException(const ShortString& message) {
    // Not a short string: the full stop is never cut off a long message.
    ShowMessageBox(title_.Str(), message.Str() + ".", MessageIcon::Stop);
}
