// SPDX-License-Identifier: MIT
// TButton: a push button. An "&" in the caption makes the next letter its
// accelerator (Alt+letter, from anywhere on the form; "&&" is a plain "&").
// While any button of the form has the focus, the plain letter presses it
// too; while an edit box or combo box has the focus letters are text.
// Enter and Space press the focused button and only it; the button is
// never the form's default or cancel button (Esc presses nothing).
#pragma once

#include "platform/control.h"

class QPushButton;

class TButton : public TWinControl {
public:
    using Base = TWinControl;
    explicit TButton(TComponent* owner);
    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }

    QPushButton* PushButton() const;

protected:
    void TextChanged() override;
};

// The accelerator letter of a caption, lower case ("&Execute" gives 'e'),
// or 0 when it has none.
char AcceleratorOf(const ShortString& caption);
