// SPDX-License-Identifier: MIT
#include "platform/control.h"

#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <climits>

#include "platform/form.h"

// While the flag is set, SetParent leaves the form's tab chain alone and SetTabOrder only notes
// its value. Loaded clears it.
void SetControlLoading(TControl& control, bool loading) {
    control.loading_ = loading;
}

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), widget_(widget) {
    FontChanged();
}

TControl::~TControl() {
    if (parent_) parent_->RemoveControl(this);
    delete widget_.data();
}

QWidget* TControl::Widget() const {
    return widget_.data();
}

const TClass& TControl::StaticClass() {
    // No constructor: a control is always of a concrete class.
    static const TClass cls("TControl", &TComponent::StaticClass(), nullptr, {});
    return cls;
}

std::vector<PropertyInfo> TControl::GeometryProperties() {
    return {
        props::Integer<TControl>("Left", &TControl::Left, &TControl::SetLeft, INT16_MIN, INT16_MAX),
        props::Integer<TControl>("Top", &TControl::Top, &TControl::SetTop, INT16_MIN, INT16_MAX),
        props::Integer<TControl>("Width", &TControl::Width, &TControl::SetWidth, 0, INT16_MAX),
        props::Integer<TControl>("Height", &TControl::Height, &TControl::SetHeight, 0, INT16_MAX),
    };
}

std::vector<PropertyInfo> TControl::FontProperties() {
    // The font properties and ParentFont are stored only for a control with a font of its own; one
    // that follows its parent gets the font again from InheritFont.
    auto own_font = [](const TControl& c) { return !c.ParentFont(); };
    // Each Font property changes one field of a copy and sets the whole font back. Going through
    // SetFont, even a single such change turns ParentFont off and reaches the children that follow
    // this control.
    auto with_font = [](TControl& c, auto change) {
        TFont font = c.Font();
        change(font);
        c.SetFont(font);
    };
    PropertyInfo color = props::Integer<TControl>(
        "Font.Color", [](const TControl& c) { return c.Font().Color(); },
        [with_font](TControl& c, TColor v) { with_font(c, [v](TFont& f) { f.SetColor(v); }); }, 0, kMaxPlainColor);
    color.named_values = ColorNames();
    return {
        props::StoredWhen<TControl>(std::move(color), own_font),
        props::StoredWhen<TControl>(
            props::Integer<TControl>(
                "Font.Height", [](const TControl& c) { return c.Font().Height(); },
                [with_font](TControl& c, int v) { with_font(c, [v](TFont& f) { f.SetHeight(v); }); }, -1000, 1000),
            own_font),
        props::StoredWhen<TControl>(
            props::String<TControl>(
                "Font.Name", [](const TControl& c) { return c.Font().Name(); },
                [with_font](TControl& c, const ShortString& v) { with_font(c, [&v](TFont& f) { f.SetName(v); }); }),
            own_font),
        props::StoredWhen<TControl>(
            props::Set<TControl>(
                "Font.Style", kFontStyleNames, [](const TControl& c) { return c.Font().Style(); },
                [with_font](TControl& c, TFontStyles v) {
                    // Keeps the low four bits only: 0x15 becomes 0x05.
                    with_font(c, [v](TFont& f) { f.SetStyle(static_cast<TFontStyles>(v & 0x0F)); });
                }),
            own_font),
        props::StoredWhen<TControl>(props::Boolean<TControl>("ParentFont", &TControl::ParentFont, &TControl::SetParentFont),
                                    own_font),
    };
}

PropertyInfo TControl::EnabledProperty() {
    return props::StoredWhen<TControl>(props::Boolean<TControl>("Enabled", &TControl::Enabled, &TControl::SetEnabled),
                                       [](const TControl& c) { return !c.Enabled(); });
}

PropertyInfo TControl::VisibleProperty() {
    return props::StoredWhen<TControl>(props::Boolean<TControl>("Visible", &TControl::Visible, &TControl::SetVisible),
                                       [](const TControl& c) { return !c.Visible(); });
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    // A control cannot hold itself, directly or through its children.
    for (TControl* p = parent; p; p = p->parent_) {
        // Refused before anything has changed, so the control stays with its old parent. A cycle
        // would make the walk in ParentForm endless.
        if (p == this) return;
    }
    if (parent_) parent_->RemoveControl(this);
    parent_ = parent;
    if (widget_) widget_->setParent(parent && parent->Widget() ? parent->Widget() : nullptr);
    if (parent_) {
        parent_->InsertControl(this);
        // Only a control that still follows its parent takes the new font, and passes it on to its
        // own children.
        if (parent_font_) InheritFont(parent_->font_);
    }
    // Qt moves a widget to (0, 0) when it gets a new parent, so the stored position has to be
    // applied again.
    ApplyBounds();
    // Qt also hides a widget whose parent changes; visible_ still holds what was asked for.
    if (widget_ && parent_) widget_->setVisible(visible_);
    if (TForm* form = ParentForm(); form && !Loading()) form->UpdateTabChain();
}

TForm* TControl::ParentForm() const {
    // The topmost control may be something other than a form, as in a tree not yet placed on one;
    // the result is then null, and callers must check for it.
    const TControl* top = this;
    while (top->parent_) top = top->parent_;
    return dynamic_cast<TForm*>(const_cast<TControl*>(top));
}

void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    // Negative sizes become 0, while left and top may be negative: a width of -5 is kept as 0.
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    ApplyBounds();
}

void TControl::ApplyBounds() {
    if (widget_) widget_->setGeometry(left_, top_, width_, height_);
}

void TControl::SetText(const ShortString& text) {
    SetWidgetText(text);
}

void TControl::SetWidgetText(const ShortString& text) {
    // Stored before the call, since TextChanged gets no argument and has to find the new text in
    // place.
    text_ = text;
    TextChanged();
}

void TControl::SetFont(const TFont& font) {
    // Cleared first, so that a later font change in the parent passes this control by.
    parent_font_ = false;
    font_ = font;
    FontChanged();
    if (auto* container = dynamic_cast<TWinControl*>(this)) container->PropagateFont();
}

void TControl::SetParentFont(bool parent_font) {
    parent_font_ = parent_font;
    // Switching it on copies the parent's font at once; without a parent, SetParent does so later.
    // Switching it off keeps the present font as the control's own.
    if (parent_font_ && parent_) InheritFont(parent_->font_);
}

// Unlike SetFont, leaves parent_font_ as it is. Together with PropagateFont it walks down the tree
// and stops at each control that has its own font, whose children then keep following that one.
void TControl::InheritFont(const TFont& parent_font) {
    font_ = parent_font;
    FontChanged();
    if (auto* container = dynamic_cast<TWinControl*>(this)) container->PropagateFont();
}

void TControl::FontChanged() {
    if (!widget_) return;
    widget_->setFont(ToQFont(font_));
    QPalette palette = widget_->palette();
    const QColor color = ToQColor(font_.Color());
    // Widgets draw their text in different roles: labels in WindowText, fields in Text, buttons in
    // ButtonText. The Disabled group is not set here, so that a font colour does not replace the
    // grey of a disabled control.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, role, color);
        palette.setColor(QPalette::Inactive, role, color);
    }
    widget_->setPalette(palette);
}

void TControl::SetVisible(bool visible) {
    // Remembered even when it cannot be applied yet; SetParent shows or hides the widget once
    // there is a parent.
    visible_ = visible;
    VisibleChanged();
}

void TControl::VisibleChanged() {
    // A control without a parent would become a window of its own.
    if (widget_ && parent_) widget_->setVisible(visible_);
}

void TControl::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (widget_) widget_->setEnabled(enabled_);
}

void TControl::Click() {
    on_click_.Fire(this);
}

void TControl::Loaded() {
    loading_ = false;
}

// TWinControl

TWinControl::TWinControl(TComponent* owner, QWidget* widget, bool tab_stop)
    : TControl(owner, widget), tab_stop_(tab_stop), default_tab_stop_(tab_stop) {
    ApplyTabStop();
}

TWinControl::~TWinControl() {
    // The form must not go on holding a pointer to a control that is being destroyed.
    if (TForm* form = ParentForm(); form && form != this && form->ActiveControl() == this) form->SetActiveControl(nullptr);
    // The children outlive this part of the object (the owner destroys
    // them); they must not reach back into it.
    for (TControl* child : controls_) child->parent_ = nullptr;
    controls_.clear();
    tab_list_.clear();
}

const TClass& TWinControl::StaticClass() {
    static const TClass cls("TWinControl", &TControl::StaticClass(), nullptr, {});
    return cls;
}

std::vector<PropertyInfo> TWinControl::TabProperties() {
    return {
        props::StoredWhen<TWinControl>(
            props::Integer<TWinControl>("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder, -1, INT16_MAX),
            [](const TWinControl& c) { return c.TabOrder() >= 0; }),
        props::StoredWhen<TWinControl>(props::Boolean<TWinControl>("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop),
                                       [](const TWinControl& c) { return c.TabStop() != c.DefaultTabStop(); }),
    };
}

void TWinControl::InsertControl(TControl* control) {
    controls_.push_back(control);
    // Only windowed controls take part in tabbing. A new one goes last, so until an order is asked
    // for, tabbing follows the order of placing.
    if (auto* win = dynamic_cast<TWinControl*>(control)) tab_list_.push_back(win);
}

void TWinControl::RemoveControl(TControl* control) {
    std::erase(controls_, control);
    if (auto* win = dynamic_cast<TWinControl*>(control)) std::erase(tab_list_, win);
}

void TWinControl::PropagateFont() {
    for (TControl* child : controls_) {
        if (child->parent_font_) child->InheritFont(Font());
    }
}

int TWinControl::TabOrder() const {
    // During loading the parent's list is still in order of placing, so a position in it would say
    // nothing; the stored value is given instead. Afterwards the order is the position in that
    // list, or -1 without a parent.
    if (Loading()) return requested_tab_order_;
    if (!Parent()) return -1;
    const auto& list = Parent()->tab_list_;
    return static_cast<int>(std::ranges::find(list, this) - list.begin());
}

void TWinControl::SetTabOrder(int tab_order) {
    requested_tab_order_ = tab_order;
    if (Loading() || !Parent()) return;
    auto& list = Parent()->tab_list_;
    // Taken out before the position is worked out, so that it counts among the other controls. In
    // A, B, C, giving A the order 1 leaves B, C and then makes B, A, C.
    std::erase(list, this);
    const auto last = static_cast<int>(list.size());
    // A negative order, or one beyond the end, puts the control last: with two others in the list,
    // both -1 and 9 become 2.
    const int position = tab_order < 0 || tab_order > last ? last : tab_order;
    list.insert(list.begin() + position, this);
    if (TForm* form = ParentForm()) form->UpdateTabChain();
}

void TWinControl::SetTabStop(bool tab_stop) {
    tab_stop_ = tab_stop;
    ApplyTabStop();
}

void TWinControl::ApplyTabStop() {
    if (!Widget()) return;
    if (tab_stop_) {
        Widget()->setFocusPolicy(Qt::StrongFocus);
    } else {
        // A control whose type is normally a tab stop, such as a button, still takes the focus by
        // a click; the others take none.
        Widget()->setFocusPolicy(default_tab_stop_ ? Qt::ClickFocus : Qt::NoFocus);
    }
}

void TWinControl::SetFocus() {
    if (Widget()) Widget()->setFocus(Qt::OtherFocusReason);
}

// Puts the children in the order their stored TabOrder values give; those
// without one follow, in the order they were placed.
void TWinControl::SortTabList() {
    // Sorts by the stored request and not by TabOrder(), whose answer is itself a position in this
    // list once a child has loaded.
    auto key = [](const TWinControl* c) {
        return c->requested_tab_order_ < 0 ? INT_MAX : c->requested_tab_order_;
    };
    // Stable, so that equal keys keep their order: requests of -1, 1, 0, -1 for A, B, C, D give C,
    // B, A, D.
    std::ranges::stable_sort(tab_list_, {}, key);
}

void TWinControl::Loaded() {
    SortTabList();
    TControl::Loaded();
}
