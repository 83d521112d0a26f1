// SPDX-License-Identifier: MIT
#include "platform/edit.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>


namespace {

// Puts a QLineEdit behind the TEdit component and turns what happens in it into the component's
// events. The TEdit constructor creates the widget and hands it a pointer back to itself; text
// changes then reach on_change_ through a Qt signal, and left clicks reach Click through the mouse
// override. The two focus overrides share holds_focus_, which tells entering the box from getting
// the focus back. GetText and SetWidgetText carry the text between ShortString and QString.
class EditWidget : public QLineEdit {
public:
    explicit EditWidget(TEdit* edit) : edit_(edit) {}

protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        const Qt::FocusReason reason = event->reason();
        // Only entering the box selects; getting the focus back when the
        // window is active again (after a box or another program) leaves
        // the caret where the user left it.
        const bool returning = holds_focus_;
        holds_focus_ = true;
        if (returning) return;
        // A mouse press places the caret itself, so selecting everything then would undo the
        // position the user clicked.
        if (edit_->AutoSelect() && reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason) selectAll();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        const Qt::FocusReason reason = event->reason();
        // Tabbing away clears the flag, so the next Tab into the box selects its text again.
        // Switching to another program keeps it set, so the return selects nothing.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) holds_focus_ = false;
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLineEdit::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) edit_->Click();
    }

private:
    TEdit* edit_;
    // The box is its window's focused control, also while the window is
    // inactive or a popup menu is open.
    bool holds_focus_ = false;
};

}  // namespace

TEdit::TEdit(TComponent* owner) : TWinControl(owner, new EditWidget(this), true) {
    SetBounds(0, 0, 121, 21);
    // Qt emits textChanged for setText too, so a change made by the program also fires OnChange,
    // though not when the text stays the same.
    QObject::connect(LineEdit(), &QLineEdit::textChanged, LineEdit(), [this] { on_change_.Fire(this); });
}

const TClass& TEdit::StaticClass() {
    static const TClass cls = [] {
        std::vector<PropertyInfo> p = GeometryProperties();
        p.push_back(props::StoredWhen<TEdit>(props::Boolean<TEdit>("AutoSelect", &TEdit::AutoSelect, &TEdit::SetAutoSelect),
                                             [](const TEdit& c) { return !c.AutoSelect(); }));
        p.push_back(EnabledProperty());
        for (PropertyInfo& f : FontProperties()) p.push_back(std::move(f));
        for (PropertyInfo& t : TabProperties()) p.push_back(std::move(t));
        p.push_back(props::String<TEdit>("Text", &TEdit::Text, &TEdit::SetText));
        p.push_back(VisibleProperty());
        p.push_back(props::Event<TEdit>("OnChange", &TEdit::on_change_));
        p.push_back(props::Event<TEdit>("OnClick", &TEdit::on_click_));
        return MakeClass<TEdit>("TEdit", std::move(p));
    }();
    return cls;
}

QLineEdit* TEdit::LineEdit() const {
    return static_cast<QLineEdit*>(Widget());
}

ShortString TEdit::GetText() const {
    return LineEdit() ? ShortString(LineEdit()->text().toStdString()) : ShortString();
}

void TEdit::SetWidgetText(const ShortString& text) {
    if (LineEdit()) LineEdit()->setText(QString::fromStdString(text.Str()));
}
