// SPDX-License-Identifier: MIT
#include "platform/combo_box.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>
#include <QWheelEvent>
#include <algorithm>

namespace {

constexpr int kTextLimit = static_cast<int>(ShortString::kCapacity);
constexpr int kListLines = 8;

// Characters of `text` as a short string counts them: a surrogate pair is
// one, as its code point is.
qsizetype Characters(QStringView text) {
    qsizetype characters = text.size();
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate()) --characters;
    }
    return characters;
}

// Start of the `count` characters that end at `end`, or -1 when fewer
// characters lie before it.
qsizetype StartOfLast(QStringView text, qsizetype end, qsizetype count) {
    qsizetype start = end;
    for (; count > 0 && start > 0; --count) {
        --start;
        if (start > 0 && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate()) --start;
    }
    return count == 0 ? start : -1;
}

// Keeps the field within a short string's 255 characters, so that the text
// taken from it is never cut. An edit that would go beyond keeps as much
// of what it put in as fits, as the classic field does with a paste: what
// was inserted ends at the cursor, so the characters just before it go.
// An edit of which nothing fits is refused whole, and is no change.
class CharacterLimitValidator : public QValidator {
public:
    explicit CharacterLimitValidator(QLineEdit* field) : QValidator(field) {
        connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { accepted_ = text; });
    }

    State validate(QString& input, int& pos) const override {
        const qsizetype excess = Characters(input) - kTextLimit;
        if (excess <= 0) return Acceptable;
        const qsizetype start = StartOfLast(input, pos, excess);
        if (start < 0) return Invalid;
        QString kept = input;
        kept.remove(start, pos - start);
        if (kept == accepted_) return Invalid;
        input = kept;
        pos = static_cast<int>(start);
        return Acceptable;
    }

private:
    QString accepted_;  // the field's text before the edit being checked
};

// Qt's combo box takes the end of an edit (Enter, leaving the field) as a
// pick of the item whose text was typed; the classic one does not. The
// field tells its combo box while such an end is being handled.
class ComboLineEdit : public QLineEdit {
public:
    explicit ComboLineEdit(bool& ending_edit) : ending_edit_(ending_edit) {}

protected:
    void focusOutEvent(QFocusEvent* event) override {
        Ending([&] { QLineEdit::focusOutEvent(event); });
    }
    void keyPressEvent(QKeyEvent* event) override {
        Ending([&] { QLineEdit::keyPressEvent(event); });
    }

private:
    template <class F>
    void Ending(F handle) {
        const bool outer = ending_edit_;
        ending_edit_ = true;
        handle();
        ending_edit_ = outer;
    }
    bool& ending_edit_;
};

}  // namespace

class ComboBoxWidget : public QComboBox {
public:
    explicit ComboBoxWidget(TComboBox* combo) : combo_(combo) {
        setEditable(true);
        auto* field = new ComboLineEdit(ending_edit_);
        setLineEdit(field);
        setCompleter(nullptr);
        setInsertPolicy(QComboBox::NoInsert);
        setDuplicatesEnabled(true);
        setMaxVisibleItems(kListLines);
        field->setValidator(new CharacterLimitValidator(field));
        connect(field, &QLineEdit::textEdited, this, [this] { combo_->UserEdited(); });
        connect(this, &QComboBox::activated, this, [this](int index) {
            if (!ending_edit_) combo_->UserPicked(index);
        });
        view()->installEventFilter(this);
    }

protected:
    // The wheel picks the next or previous item, as the arrow keys do, only
    // while the box has the focus: a user scrolling over the form must not
    // change a box they are not working in (Qt turns any box under the
    // mouse).
    void wheelEvent(QWheelEvent* event) override {
        if (!hasFocus()) {
            event->ignore();
            return;
        }
        QComboBox::wheelEvent(event);
    }

    // While the list is down, the classic field keeps the keyboard: typed
    // characters and the editing keys change its text (and run OnChange);
    // Qt's list would take them as a search and drop them. The arrow and
    // page keys pick as they move, as they do with the list up: each item
    // they reach is copied into the field and runs OnClick and OnChange
    // (Qt's list would only move its highlight and pick on Enter), so that
    // Esc, which closes the list, leaves the last item reached, and Enter
    // on it picks nothing more.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view() && IsKeyEvent(*event) && lineEdit()) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Qt's list takes Enter already as a shortcut, before the press.
            if (IsEnter(*key) && ShowsTheHighlightedItem()) {
                if (event->type() == QEvent::KeyPress) hidePopup();
                key->accept();
                return true;
            }
            if (event->type() == QEvent::KeyPress && IsFieldKey(*key)) {
                QCoreApplication::sendEvent(lineEdit(), event);
                return true;
            }
            if (event->type() == QEvent::KeyPress) {
                if (const int step = ListStep(*key)) {
                    PickByStep(step);
                    return true;
                }
            }
        }
        return QComboBox::eventFilter(watched, event);
    }

private:
    static constexpr Qt::KeyboardModifiers kNoStepModifiers =
        Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier;

    // How many items the key moves the pick by in the dropped list: one for
    // the arrows, a list's length less one for the page keys; 0 for others.
    int ListStep(const QKeyEvent& key) const {
        if (key.modifiers() & kNoStepModifiers) return 0;
        const int page = std::max(1, maxVisibleItems() - 1);
        switch (key.key()) {
            case Qt::Key_Down: return 1;
            case Qt::Key_Up: return -1;
            case Qt::Key_PageDown: return page;
            case Qt::Key_PageUp: return -page;
            default: return 0;
        }
    }

    static bool IsKeyEvent(const QEvent& event) {
        return event.type() == QEvent::KeyPress || event.type() == QEvent::ShortcutOverride;
    }

    static bool IsEnter(const QKeyEvent& key) {
        return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && !(key.modifiers() & kNoStepModifiers);
    }

    // Whether the field holds the text of the item the list highlights.
    bool ShowsTheHighlightedItem() const {
        const int row = view()->currentIndex().row();
        return row >= 0 && lineEdit()->text() == itemText(row);
    }

    // Steps from the item picked last, as with the list up (the highlight
    // Qt's list puts on its first row when it opens on no item is none);
    // from no item, any step reaches the first. At either end of the list
    // a step that goes nowhere picks nothing.
    void PickByStep(int step) {
        if (count() == 0) return;
        const int from = currentIndex();
        const int row = from < 0 ? 0 : std::clamp(from + step, 0, count() - 1);
        if (row == from) return;
        setCurrentIndex(row);
        view()->setCurrentIndex(model()->index(row, modelColumn(), view()->rootIndex()));
        combo_->UserPicked(row);
    }

    static bool IsFieldKey(const QKeyEvent& key) {
        if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
        switch (key.key()) {
            case Qt::Key_Backspace:
            case Qt::Key_Delete:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Home:
            case Qt::Key_End: return true;
            default: return !key.text().isEmpty() && key.text().front().isPrint();
        }
    }

    TComboBox* combo_;
    bool ending_edit_ = false;
};

namespace {

ComboBoxWidget* Combo(const TComboBox& combo) {
    return static_cast<ComboBoxWidget*>(combo.Widget());
}

QStringList ToQt(const std::vector<std::string>& items) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(items.size()));
    for (const std::string& item : items) list.push_back(QString::fromStdString(item));
    return list;
}

}  // namespace

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner, new ComboBoxWidget(this), true) {
    SetBounds(0, 0, 145, 21);
}

const TClass& TComboBox::StaticClass() {
    static const TClass cls = [] {
        using C = TComboBox;
        std::vector<PropertyInfo> p = GeometryProperties();
        p.push_back(EnabledProperty());
        for (PropertyInfo& f : FontProperties()) p.push_back(std::move(f));
        p.push_back(props::StoredWhen<C>(props::Integer<C>("ItemHeight", &C::ItemHeight, &C::SetItemHeight, 0, INT16_MAX),
                                         [](const C& c) { return c.ItemHeight() != 0; }));
        p.push_back(props::StringList<C>("Items.Strings", &C::Items, &C::SetItems));
        for (PropertyInfo& t : TabProperties()) p.push_back(std::move(t));
        p.push_back(props::String<C>("Text", &C::Text, &C::SetText));
        p.push_back(VisibleProperty());
        p.push_back(props::Event<C>("OnChange", &C::on_change_));
        p.push_back(props::Event<C>("OnClick", &C::on_click_));
        return MakeClass<C>("TComboBox", std::move(p));
    }();
    return cls;
}

QComboBox* TComboBox::ComboWidget() const {
    return Combo(*this);
}

std::vector<std::string> TComboBox::Items() const {
    std::vector<std::string> items;
    const QComboBox* combo = ComboWidget();
    if (!combo) return items;
    for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
    return items;
}

// Keeps the field's text: Qt would show the first item of a new list.
void TComboBox::SetItems(const std::vector<std::string>& items) {
    QComboBox* combo = ComboWidget();
    if (!combo) return;
    const ShortString text = GetText();
    combo->clear();
    combo->addItems(ToQt(items));
    SetWidgetText(text);
}

ShortString TComboBox::GetText() const {
    const QComboBox* combo = ComboWidget();
    return combo ? ShortString(combo->currentText().toStdString()) : ShortString();
}

// A text that is one of the items makes that item the current one, as if
// it had been picked, but without the events.
void TComboBox::SetWidgetText(const ShortString& text) {
    QComboBox* combo = ComboWidget();
    if (!combo) return;
    const QString qtext = QString::fromStdString(text.Str());
    const int index = combo->findText(qtext, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(index);
    if (combo->lineEdit()) combo->lineEdit()->setText(qtext);
}

void TComboBox::UserEdited() {
    on_change_.Fire(this);
}

void TComboBox::UserPicked(int index) {
    QComboBox* combo = ComboWidget();
    if (!combo) return;
    const QString text = combo->itemText(index);
    if (combo->lineEdit() && combo->lineEdit()->text() != text) combo->lineEdit()->setText(text);
    on_click_.Fire(this);
    on_change_.Fire(this);
}
