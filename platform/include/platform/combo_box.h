// SPDX-License-Identifier: MIT
// TComboBox: an edit field that takes any text of up to 255 characters, with a
// list of items that drops down below it, 8 lines long before it scrolls.
//
// OnChange runs after every change the user makes to the edit field (each
// typed character, deletion, cut, paste, undo) and when the user picks an
// item (with the mouse, the arrow and page keys whether the list is up or
// down, or the wheel while the box has the focus; the wheel over a box
// without the focus changes nothing): the item's text is copied into the
// field first, then OnClick runs, then OnChange; clicking the item that is
// already shown runs both again. In the dropped list each item the keys
// reach is picked so; Esc closes the list and keeps the last one, and so
// does Enter on it. It never runs for a change the program makes (SetText,
// SetItems, loading the form). Typed text is never completed inline and
// never added to the list; while the list is down, typing still goes to
// the edit field.
#pragma once

#include <string>
#include <vector>

#include "platform/control.h"

class QComboBox;

class TComboBox : public TWinControl {
public:
    using Base = TWinControl;
    explicit TComboBox(TComponent* owner);
    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }

    // The items, in the order given.
    std::vector<std::string> Items() const;
    void SetItems(const std::vector<std::string>& items);
    // Stored only: the list's line height follows the font.
    int ItemHeight() const { return item_height_; }
    void SetItemHeight(int height) { item_height_ = height; }

    const TEvent& OnChange() const { return on_change_; }
    void SetOnChange(TNotifyEvent handler) { on_change_.Bind(std::move(handler)); }

    QComboBox* ComboWidget() const;

protected:
    ShortString GetText() const override;
    void SetWidgetText(const ShortString& text) override;

private:
    friend class ComboBoxWidget;
    void UserEdited();
    void UserPicked(int index);

    int item_height_ = 0;
    TEvent on_change_;
};
