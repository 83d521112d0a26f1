// SPDX-License-Identifier: MIT
#include "platform/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "platform/application.h"

namespace {

// Ties a form component to its top-level Qt window, in both directions. Calls on the form move,
// show, title and close the window, while FormWindow reports closing, showing, moving and
// activation back to it. Stored bounds describe the outer rectangle, so they are corrected once
// the window system has added its frame. This pointer is shared by all forms and names the last
// one activated, so that OnActivate fires on a change of form only. After loading, the form builds
// the tab order and shows itself if it is visible.
TForm* g_active_form = nullptr;

// Walks the controls depth first, so a container comes before its children. A control that takes
// no Tab focus is left out, but its children are still visited.
void CollectTabChain(const TWinControl& container, std::vector<QWidget*>& chain) {
    for (const TWinControl* child : container.TabList()) {
        QWidget* widget = child->Widget();
        if (widget && (widget->focusPolicy() & Qt::TabFocus)) chain.push_back(widget);
        CollectTabChain(*child, chain);
    }
}

}  // namespace

// The form's top-level window: reports closing and activation to the form.
class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm* form) : form_(form) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        form_->WindowClosed();
    }
    bool event(QEvent* event) override {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::WindowActivate) form_->FocusArrived();
        if (event->type() == QEvent::Show) form_->WindowShown();
        if (event->type() == QEvent::Move) form_->WindowMoved();
        return handled;
    }

private:
    TForm* form_;
};

TForm::TForm(TComponent* owner) : TWinControl(owner, new FormWindow(this), false) {
    SetVisible(false);
    SetBounds(200, 100, 320, 240);
    if (qApp) {
        focus_connection_ = QObject::connect(qApp, &QApplication::focusChanged, Widget(), [this](QWidget*, QWidget* now) {
            // The new focus widget is null when the focus leaves the application. Comparing its
            // window() accepts a control at any depth inside this form.
            if (now && Widget() && now->window() == Widget()) FocusArrived();
        });
    }
}

TForm::~TForm() {
    QObject::disconnect(focus_connection_);
    // Otherwise the pointer would dangle, and a new form created at the same address would count
    // as already active and miss its OnActivate.
    if (g_active_form == this) g_active_form = nullptr;
    if (Application) Application->FormDestroyed(this);
}

const TClass& TForm::StaticClass() {
    static const TClass cls = [] {
        std::vector<PropertyInfo> p = GeometryProperties();
        // The reference is stored as a name, empty when there is none. A name that belongs to
        // something other than a TWinControl casts to null and clears the active control; the
        // resource reader notices this by reading the name back.
        p.push_back(props::Reference<TForm>(
            "ActiveControl", [](const TForm& f) { return f.ActiveControl() ? f.ActiveControl()->Name() : std::string(); },
            [](TForm& f, const std::string& name) { f.SetActiveControl(dynamic_cast<TWinControl*>(f.FindComponent(name))); }));
        p.push_back(props::String<TForm>("Caption", &TForm::Caption, &TForm::SetCaption));
        std::vector<PropertyInfo> font = FontProperties();
        // Depends on the parent-font property being the last entry that FontProperties() returns.
        font.pop_back();  // a form has no parent to take its font from
        for (PropertyInfo& f : font) {
            f.stored = nullptr;  // a form always writes its font
            p.push_back(std::move(f));
        }
        p.push_back(props::StoredWhen<TForm>(props::Boolean<TForm>("Scaled", &TForm::Scaled, &TForm::SetScaled),
                                             [](const TForm& f) { return !f.Scaled(); }));
        p.push_back(props::StoredWhen<TForm>(props::Boolean<TForm>("Visible", &TForm::Visible, &TForm::SetVisible),
                                             [](const TForm& f) { return f.Visible(); }));
        p.push_back(props::Integer<TForm>("PixelsPerInch", &TForm::PixelsPerInch, &TForm::SetPixelsPerInch, 1, 10000));
        p.push_back(props::StoredWhen<TForm>(
            props::Integer<TForm>("TextHeight", &TForm::TextHeight, &TForm::SetTextHeight, 0, INT16_MAX),
            [](const TForm& f) { return f.TextHeight() != 0; }));
        p.push_back(props::Event<TForm>("OnActivate", &TForm::on_activate_));
        return MakeClass<TForm>("TForm", std::move(p));
    }();
    return cls;
}

int TForm::Left() const {
    // While the window is visible its real frame is reported, so moves and resizes by the user
    // show here; while hidden, the stored value is. The other three getters work the same way.
    return Widget() && Widget()->isVisible() ? Widget()->frameGeometry().x() : TControl::Left();
}
int TForm::Top() const {
    return Widget() && Widget()->isVisible() ? Widget()->frameGeometry().y() : TControl::Top();
}
int TForm::Width() const {
    return Widget() && Widget()->isVisible() ? Widget()->frameGeometry().width() : TControl::Width();
}
int TForm::Height() const {
    return Widget() && Widget()->isVisible() ? Widget()->frameGeometry().height() : TControl::Height();
}

namespace {

// The frame is known only once the window system has framed the shown
// window; until then it counts as nothing.
QMargins FrameOf(const QWidget& window) {
    if (!window.isVisible()) return {};
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    // QRect::right() is left + width - 1 on both rectangles, so the ones cancel out. An outer x of
    // 200 and width of 328 ends at 527, an inner x of 204 and width of 320 at 523: 4 pixels on
    // each side.
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

std::array<int, 4> Sides(const QMargins& m) {
    return {m.left(), m.top(), m.right(), m.bottom()};
}

}  // namespace

void TForm::ApplyBounds() {
    QWidget* window = Widget();
    if (!window) return;
    const QMargins frame = FrameOf(*window);
    // Recorded before the window is moved, because the move can call WindowMoved at once.
    // KeepStoredOuterBounds then finds the frame already allowed for and does not apply the bounds
    // again.
    applied_frame_ = Sides(frame);
    window->move(TControl::Left(), TControl::Top());
    // move() places the outer frame but resize() sets the client area, so the frame is taken off.
    // A stored width of 320 with 4-pixel sides gives a client width of 312.
    window->resize(std::max(0, TControl::Width() - frame.left() - frame.right()),
                   std::max(0, TControl::Height() - frame.top() - frame.bottom()));
}

void TForm::VisibleChanged() {
    QWidget* window = Widget();
    if (!window || Loading()) return;
    if (!Visible()) {
        window->hide();
        return;
    }
    ApplyBounds();
    // Set before show(), since move events that arrive during the call already test it.
    awaiting_frame_ = true;
    window->show();
    if (active_control_) active_control_->SetFocus();
    window->raise();
    window->activateWindow();
}

void TForm::TextChanged() {
    if (Widget()) Widget()->setWindowTitle(QString::fromStdString(Caption().Str()));
}

void TForm::SetActiveControl(TWinControl* control) {
    active_control_ = control;
    // On a hidden form the control is only remembered; VisibleChanged gives it the focus when the
    // form is shown.
    if (control && Widget() && Widget()->isVisible()) control->SetFocus();
}

void TForm::Show() {
    SetVisible(true);
}

void TForm::Close() {
    if (Widget()) Widget()->close();
}

void TForm::WindowShown() {
    // The zero timer runs once the show event has been handled. With the window as context, the
    // call is dropped if the window is destroyed first.
    QTimer::singleShot(0, Widget(), [this] { KeepStoredOuterBounds(); });
}

void TForm::WindowMoved() {
    KeepStoredOuterBounds();
}

// A window manager frames a window some time after it is shown, which moves
// the client area: when the frame differs from the one the size allowed
// for, the outer rectangle is made the stored one again. Only for that
// first framing after the program showed the window: afterwards the user
// and the window manager place it (moving, maximising, restoring from an
// icon), and nothing is done while it is maximised, full-screen or
// minimised.
void TForm::KeepStoredOuterBounds() {
    QWidget* window = Widget();
    if (!awaiting_frame_ || !window || !window->isVisible()) return;
    if (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
        awaiting_frame_ = false;
        return;
    }
    const std::array<int, 4> frame = Sides(FrameOf(*window));
    // Before framing, both sides are zero, so nothing happens and the wait goes on. When a frame
    // of 4, 24, 4, 4 appears, a stored 320 by 240 becomes a client area of 312 by 212, and the
    // next line ends the wait.
    if (frame != applied_frame_) ApplyBounds();
    if (frame != std::array<int, 4>{}) awaiting_frame_ = false;
}

void TForm::WindowClosed() {
    SetVisibleFlag(false);
    if (Application && Application->MainForm() == this) Application->Terminate();
}

void TForm::FocusArrived() {
    // Window activation and focus changes both lead here, often for the same switch, and only the
    // first gets past this test. Coming back from another program to the same form fires nothing.
    if (g_active_form == this) return;
    g_active_form = this;
    // Run the handler from the event loop, not from inside Qt's focus change.
    QMetaObject::invokeMethod(Widget(), [this] { on_activate_.Fire(this); }, Qt::QueuedConnection);
}

void TForm::UpdateTabChain() {
    if (Loading()) return;
    std::vector<QWidget*> chain;
    CollectTabChain(*this, chain);
    // For a chain A, B, C this links A to B and then B to C, in that order. With fewer than two
    // widgets the loop does not run.
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// Gives an empty event for an unknown name, which the resource reader reports as an error.
TNotifyEvent TForm::FindMethod(std::string_view name) const {
    const auto it = std::ranges::find_if(methods_, [name](const auto& entry) { return SameIdentifier(entry.first, name); });
    return it == methods_.end() ? TNotifyEvent() : it->second;
}

// A field stays unbound when its component is missing or when its bind function refuses the
// component. All such names are gathered, so that one message can list them.
std::vector<std::string> TForm::BindFields() {
    std::vector<std::string> unbound;
    for (const auto& [name, bind] : fields_) {
        TComponent* component = FindComponent(name);
        if (!component || !bind(component)) unbound.push_back(name);
    }
    return unbound;
}

void TForm::Loaded() {
    TWinControl::Loaded();
    UpdateTabChain();
    if (Visible()) VisibleChanged();
}

// The search goes up the owners and ends at the first form, even if that form lacks the method;
// forms further up are not asked.
TNotifyEvent FindPublishedMethod(const TComponent& component, std::string_view name) {
    for (const TComponent* c = &component; c; c = c->Owner()) {
        if (const auto* form = dynamic_cast<const TForm*>(c)) return form->FindMethod(name);
    }
    return {};
}
