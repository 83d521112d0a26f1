// TComboBox: an edit field with a list that drops down below it.
//
// OnChange runs after every change the user makes to the edit field (each
// typed character, deletion, cut, paste, undo) and when the user picks an
// item (with the mouse, the arrow keys, or the wheel while the box has the
// focus; the wheel over a box without the focus changes nothing): the
// item's text is copied into the field first, then OnClick runs, then
// OnChange; picking the item that is already shown runs both again. It
// never runs for a change the program makes (SetText, SetItems, loading the
// form). Typed text is never completed inline and never added to the list;
// while the list is down, typing still goes to the edit field.
#pragma once

#include <string>
#include <vector>

#include "platform/control.h"

class QComboBox;

enum TComboBoxStyle : std::uint8_t {
    csDropDown,     // an edit field that takes any text
    csDropDownList  // a choice of the items only
};

class TComboBox : public TWinControl {
public:
    using Base = TWinControl;
    explicit TComboBox(TComponent* owner);
    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }

    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle style);
    std::vector<std::string> Items() const;
    void SetItems(const std::vector<std::string>& items);
    // The index of the item the field shows, or -1 when its text is no item.
    int ItemIndex() const;
    void SetItemIndex(int index);
    // The most characters the field takes: MaxLength when it is 1 to 255,
    // otherwise 255 (Text is a short string). Counted in UTF-8 bytes, so
    // that Text() is always exactly what the field shows.
    int MaxLength() const { return max_length_; }
    void SetMaxLength(int max_length);
    // How many items the dropped-down list shows before it scrolls.
    int DropDownCount() const { return drop_down_count_; }
    void SetDropDownCount(int count);
    // Stored only: the list's line height follows the font.
    int ItemHeight() const { return item_height_; }
    void SetItemHeight(int height) { item_height_ = height; }
    // Whether the items are kept in alphabetical order.
    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);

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
    int TextLimit() const;

    TComboBoxStyle style_ = csDropDown;
    int max_length_ = 0;
    int drop_down_count_ = 8;
    int item_height_ = 0;
    bool sorted_ = false;
    TEvent on_change_;
};
