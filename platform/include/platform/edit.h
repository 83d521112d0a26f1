// SPDX-License-Identifier: MIT
// TEdit: a one-line edit box. With AutoSelect (the default) it selects its
// whole text when it takes the focus from the keyboard (Tab, Shift+Tab, an
// accelerator) or when its form is shown, as the classic edit box does, so
// that typing replaces the old value; a mouse click places the caret, and
// getting the focus back when its window is active again (after a message
// box) leaves text and caret as they were.
#pragma once

#include "platform/control.h"

class QLineEdit;

class TEdit : public TWinControl {
public:
    using Base = TWinControl;
    explicit TEdit(TComponent* owner);
    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }

    bool AutoSelect() const { return auto_select_; }
    void SetAutoSelect(bool auto_select) { auto_select_ = auto_select; }

    // Runs after every change of the text, by the user or by the program.
    const TEvent& OnChange() const { return on_change_; }
    void SetOnChange(TNotifyEvent handler) { on_change_.Bind(std::move(handler)); }

    QLineEdit* LineEdit() const;

protected:
    // At most the first 255 characters of what the box shows (it takes more).
    ShortString GetText() const override;
    void SetWidgetText(const ShortString& text) override;

private:
    bool auto_select_ = true;
    TEvent on_change_;
};
