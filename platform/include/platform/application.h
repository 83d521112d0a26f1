// SPDX-License-Identifier: MIT
// TApplication: the one application object. main() creates it, creates the
// forms and runs the loop:
//
//     int main(int argc, char** argv) {
//         TApplication app(argc, argv);
//         app.CreateForm(DemoForm);     // the first form is the main form
//         return app.Run();             // 0 once the main form is closed
//     }
#pragma once

#include <memory>
#include <string>

#include "platform/component.h"
#include "platform/form_resource.h"

class QApplication;
class QEventLoop;
class TForm;

class TApplication : public TComponent {
public:
    using Base = TComponent;
    // Starts Qt's application (one may exist already, as in tests), sets
    // the global `Application`, takes the number format settings from the
    // user's locale and registers the platform's classes. The program's
    // icon, if it embeds one (vantor_embed_icon), becomes every window's. The program reads
    // no arguments: Qt is handed argv[0] alone, so that options such as
    // -reverse or -platform on the command line change nothing (Qt's
    // environment variables, such as QT_QPA_PLATFORM, still count), and
    // argc and argv are left as they are.
    TApplication(int argc, char** argv);
    // Destroys every form (and so every control and component on them).
    ~TApplication() override;
    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }

    // The executable's file name without directory and extension, its
    // first letter as it is and the rest in lower case ("VantorDemo" gives
    // "Vantordemo"). Also Qt's applicationName, the caption of boxes.
    ShortString Title() const { return title_; }
    void SetTitle(const ShortString& title);

    // Creates a form of class F owned by the application, stores it in
    // `reference` and reads its embedded form resource. The first form
    // created becomes the main form. A resource that cannot be read is
    // shown in an error box; Run then returns 1 without showing anything.
    template <class F>
    void CreateForm(F*& reference) {
        auto* form = new F(this);
        reference = form;
        FormCreated(*form);
    }

    TForm* MainForm() const { return main_form_; }

    // Shows the main form and runs the event loop until Terminate (or the
    // main form closes). Returns the exit code: 0, or 1 when a form could
    // not be created.
    int Run();
    // Ends the loop once the current event has been handled; before Run, it
    // makes Run return at once.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // Shows the default error box for a message: the message followed by
    // ".", the title as caption, a stop icon and one OK button.
    void ShowException(const ShortString& message);

private:
    friend class TForm;
    void FormCreated(TForm& form);
    void FormDestroyed(const TForm* form);

    // Qt's command line, which must outlive Qt's application object.
    std::string program_;
    int qt_argc_ = 1;
    char* qt_argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> own_qt_app_;
    ShortString title_;
    TForm* main_form_ = nullptr;
    QEventLoop* loop_ = nullptr;
    bool terminated_ = false;
    bool failed_ = false;
};

// The application object while it exists, else nullptr.
extern TApplication* Application;

// The title rule applied to a host path: "/usr/bin/VantorDemo.exe" gives
// "Vantordemo".
ShortString TitleFromExecutable(const std::string& host_path);

// Registers TForm, TPanel, TLabel, TEdit, TButton, TComboBox and
// TOpenDialog in the class registry (harmless when repeated).
void RegisterPlatformClasses();
