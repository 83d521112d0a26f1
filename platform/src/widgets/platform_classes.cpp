// SPDX-License-Identifier: MIT
#include <mutex>

#include "platform/application.h"
#include "platform/button.h"
#include "platform/combo_box.h"
#include "platform/edit.h"
#include "platform/form.h"
#include "platform/label.h"
#include "platform/open_dialog.h"
#include "platform/panel.h"

// Registers the platform's component classes by handing each StaticClass() to RegisterClass(). The
// once flag lets this be called repeatedly or from several threads, with the loop completing only
// once.
void RegisterPlatformClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const TClass* cls : {&TForm::StaticClass(), &TPanel::StaticClass(), &TLabel::StaticClass(), &TEdit::StaticClass(),
                                  &TButton::StaticClass(), &TComboBox::StaticClass(), &TOpenDialog::StaticClass()}) {
            RegisterClass(*cls);
        }
    });
}
