// SPDX-License-Identifier: MIT
// TControl and TWinControl: the visual controls' common part, thin adapters
// over Qt widgets. Geometry is in pixels, relative to the parent's client
// area, exactly as stored: no layouts, and controls do not move when their
// form is resized.
#pragma once

#include <QtCore/QPointer>
#include <vector>

#include "platform/component.h"
#include "platform/events.h"
#include "platform/font.h"

class QWidget;
class TForm;
class TWinControl;

class TControl : public TComponent {
public:
    using Base = TComponent;
    // Destroys the control's widget (unless Qt already destroyed it with its
    // parent's) and leaves the parent's list of controls.
    ~TControl() override;
    // Describes the published properties common to all controls; a
    // TControl itself cannot be created by name.
    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }

    // The control that holds this one on screen; nullptr until set. Being
    // a parent is not owning: the owner (the form) destroys the control.
    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* parent);
    // The form this control is on (itself for a form), or nullptr.
    TForm* ParentForm() const;

    virtual int Left() const { return left_; }
    virtual int Top() const { return top_; }
    virtual int Width() const { return width_; }
    virtual int Height() const { return height_; }
    void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
    void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
    void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
    void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
    void SetBounds(int left, int top, int width, int height);

    // Caption and Text are one and the same text; each class publishes the
    // name that suits it (Caption for labels, buttons, panels and forms,
    // Text for edit boxes and combo boxes).
    ShortString Caption() const { return GetText(); }
    void SetCaption(const ShortString& caption) { SetText(caption); }
    ShortString Text() const { return GetText(); }
    void SetText(const ShortString& text);

    // The font. Setting it clears ParentFont; while ParentFont is True the
    // control shows its parent's font and follows every change of it.
    TFont Font() const { return font_; }
    void SetFont(const TFont& font);
    bool ParentFont() const { return parent_font_; }
    void SetParentFont(bool parent_font);

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    const TEvent& OnClick() const { return on_click_; }
    void SetOnClick(TNotifyEvent handler) { on_click_.Bind(std::move(handler)); }
    // Raises OnClick, as a user's click does.
    virtual void Click();

    // The Qt widget that stands for this control; nullptr once Qt has
    // destroyed it together with its parent's widget.
    QWidget* Widget() const;

    // True from the creation by a form resource until Loaded().
    bool Loading() const { return loading_; }
    void Loaded() override;

protected:
    // Takes ownership of `widget`, the control's Qt widget.
    TControl(TComponent* owner, QWidget* widget);

    // The text as the widget holds it; by default the stored caption.
    virtual ShortString GetText() const { return text_; }
    // Shows a new text; by default stores it and calls TextChanged().
    virtual void SetWidgetText(const ShortString& text);
    virtual void TextChanged() {}
    // Called after every change of the font, Font() already holding it.
    virtual void FontChanged();
    // Places the widget; forms override it to apply their outer size.
    virtual void ApplyBounds();
    // Shows or hides the widget after Visible changed.
    virtual void VisibleChanged();
    void SetVisibleFlag(bool visible) { visible_ = visible; }

    // Property helpers for the classes' own descriptions.
    static std::vector<PropertyInfo> GeometryProperties();
    static std::vector<PropertyInfo> FontProperties();  // Font.*, ParentFont
    // Enabled and Visible, each stored only when False.
    static PropertyInfo EnabledProperty();
    static PropertyInfo VisibleProperty();

    TEvent on_click_;

private:
    friend class TWinControl;
    friend void SetControlLoading(TControl& control, bool loading);
    void InheritFont(const TFont& parent_font);

    TWinControl* parent_ = nullptr;
    QPointer<QWidget> widget_;
    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    ShortString text_;
    TFont font_;
    bool parent_font_ = true;
    bool visible_ = true;
    bool enabled_ = true;
    bool loading_ = false;
};

// Used by the form resource reader: marks a control as being read.
void SetControlLoading(TControl& control, bool loading);

// A control that can hold other controls and take the keyboard focus.
class TWinControl : public TControl {
public:
    using Base = TControl;
    ~TWinControl() override;
    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }

    // The controls whose parent this is, in the order they were placed.
    const std::vector<TControl*>& Controls() const { return controls_; }
    // The windowed child controls in their tab order.
    const std::vector<TWinControl*>& TabList() const { return tab_list_; }

    // The position in the parent's tab order, from 0; -1 without a parent.
    // Setting it moves the control there and renumbers its siblings; while
    // a form resource is read the values are kept and the order is put
    // together once the parent is loaded (so any order of entries works).
    int TabOrder() const;
    void SetTabOrder(int tab_order);
    // Whether Tab and Shift+Tab stop here.
    bool TabStop() const { return tab_stop_; }
    void SetTabStop(bool tab_stop);

    // Gives this control the keyboard focus.
    void SetFocus();

    void Loaded() override;

protected:
    TWinControl(TComponent* owner, QWidget* widget, bool tab_stop);
    // The properties of TabOrder and TabStop.
    static std::vector<PropertyInfo> TabProperties();
    bool DefaultTabStop() const { return default_tab_stop_; }

private:
    friend class TControl;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void PropagateFont();
    void SortTabList();
    void ApplyTabStop();

    std::vector<TControl*> controls_;
    std::vector<TWinControl*> tab_list_;
    int requested_tab_order_ = -1;
    bool tab_stop_;
    bool default_tab_stop_;
};
