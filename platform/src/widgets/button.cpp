// SPDX-License-Identifier: MIT
#include "platform/button.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QShortcutEvent>
#include <cctype>


// The letter or digit after the first single '&', in lower case, or '\0' when there is none. "Save
// && E&xit" gives 'x'. A single '&' before any other character ends the search, and one at the
// very end is not looked at.
char AcceleratorOf(const ShortString& caption) {
    const std::string& text = caption.Str();
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            // Steps over the second '&' too; otherwise "&&x" would yield 'x' from a literal
            // ampersand.
            ++i;
            continue;
        }
        const auto letter = static_cast<unsigned char>(text[i + 1]);
        return std::isalnum(letter) ? static_cast<char>(std::tolower(letter)) : '\0';
    }
    return '\0';
}

class ButtonWidget : public QPushButton {
public:
    explicit ButtonWidget(TButton* button) : button_(button) {
        setAutoDefault(false);
        setDefault(false);
    }

    TButton* Button() const { return button_; }

protected:
    bool event(QEvent* event) override {
        // Qt animates an accelerator's press and clicks 100 ms later; the
        // classic button is pressed at once.
        if (event->type() == QEvent::Shortcut && !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
            // The shortcut counts as handled even when the button cannot be clicked, so Qt's own
            // delayed click never runs.
            if (isEnabled() && isVisible()) click();
            return true;
        }
        return QPushButton::event(event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        // Shift and the keypad flag are dropped, so that a capital letter and the keypad's Enter
        // count as plain keys.
        const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            click();
            return;
        }
        if (mods == Qt::NoModifier && PressAccelerator(event->text())) return;
        QPushButton::keyPressEvent(event);
    }

private:
    // While a button has the focus, a plain letter works as its accelerator
    // does: it presses the first button on the window that has it.
    bool PressAccelerator(const QString& text) {
        // Limited to a single ASCII letter or digit, so the value compared below is never the '\0'
        // that stands for no accelerator.
        if (text.size() != 1 || !text[0].isLetterOrNumber() || text[0].unicode() > 0x7F) return false;
        const char letter = static_cast<char>(std::tolower(text[0].toLatin1()));
        for (ButtonWidget* other : window()->findChildren<ButtonWidget*>()) {
            if (other->isEnabled() && other->isVisible() && AcceleratorOf(other->button_->Caption()) == letter) {
                other->click();
                return true;
            }
        }
        return false;
    }

    TButton* button_;
};

TButton::TButton(TComponent* owner) : TWinControl(owner, new ButtonWidget(this), true) {
    SetBounds(0, 0, 75, 25);
    // Mouse clicks and the click() calls in ButtonWidget all arrive here, so OnClick has a single
    // path. With the push button as context, the connection ends when that widget does.
    QObject::connect(PushButton(), &QPushButton::clicked, PushButton(), [this] { Click(); });
}

const TClass& TButton::StaticClass() {
    static const TClass cls = [] {
        std::vector<PropertyInfo> p = GeometryProperties();
        p.push_back(props::String<TButton>("Caption", &TButton::Caption, &TButton::SetCaption));
        p.push_back(EnabledProperty());
        for (PropertyInfo& f : FontProperties()) p.push_back(std::move(f));
        for (PropertyInfo& t : TabProperties()) p.push_back(std::move(t));
        p.push_back(VisibleProperty());
        p.push_back(props::Event<TButton>("OnClick", &TButton::on_click_));
        return MakeClass<TButton>("TButton", std::move(p));
    }();
    return cls;
}

QPushButton* TButton::PushButton() const {
    return static_cast<QPushButton*>(Widget());
}

void TButton::TextChanged() {
    // The '&' markers go along unchanged: Qt underlines the letter and registers its Alt shortcut,
    // which comes back through ButtonWidget::event.
    if (PushButton()) PushButton()->setText(QString::fromStdString(Caption().Str()));
}
