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

// Refuses any edit that would make the text longer than `limit` UTF-8
// bytes, so that the short string taken from the field is never cut.
class Utf8LimitValidator : public QValidator {
public:
    Utf8LimitValidator(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
    void SetLimit(int limit) { limit_ = limit; }
    State validate(QString& input, int&) const override {
        return input.toUtf8().size() > limit_ ? Invalid : Acceptable;
    }

private:
    int limit_;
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
        setMaxVisibleItems(8);
        validator_ = new Utf8LimitValidator(kTextLimit, this);
        ConnectField(kTextLimit);
        connect(this, &QComboBox::activated, this, [this](int index) {
            if (!ending_edit_) combo_->UserPicked(index);
        });
        view()->installEventFilter(this);
    }

    // Editable again after a drop-down list style: a new field each time.
    void ConnectField(int limit) {
        if (!lineEdit()) return;
        lineEdit()->setMaxLength(limit);
        lineEdit()->setValidator(validator_);
        connect(lineEdit(), &QLineEdit::textEdited, this, [this] { combo_->UserEdited(); });
    }

    // The combo box is not yet constructed while its widget is: its limit
    // arrives through ConnectField and SetLimit.
    void SetLimit(int limit) {
        validator_->SetLimit(limit);
        if (lineEdit()) lineEdit()->setMaxLength(limit);
    }

    bool ending_edit_ = false;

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
    // Qt's list would take them as a search and drop them.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view() && event->type() == QEvent::KeyPress && lineEdit() &&
            IsFieldKey(*static_cast<QKeyEvent*>(event))) {
            QCoreApplication::sendEvent(lineEdit(), event);
            return true;
        }
        return QComboBox::eventFilter(watched, event);
    }

private:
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
    Utf8LimitValidator* validator_;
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
        p.push_back(props::StoredWhen<C>(props::Enumeration<C>("Style", {"csDropDown", "csDropDownList"}, &C::Style, &C::SetStyle),
                                         [](const C& c) { return c.Style() != csDropDown; }));
        p.push_back(props::StoredWhen<C>(props::Integer<C>("DropDownCount", &C::DropDownCount, &C::SetDropDownCount, 1, 1000),
                                         [](const C& c) { return c.DropDownCount() != 8; }));
        p.push_back(EnabledProperty());
        for (PropertyInfo& f : FontProperties()) p.push_back(std::move(f));
        p.push_back(props::StoredWhen<C>(props::Integer<C>("ItemHeight", &C::ItemHeight, &C::SetItemHeight, 0, INT16_MAX),
                                         [](const C& c) { return c.ItemHeight() != 0; }));
        p.push_back(props::StringList<C>("Items.Strings", [](const C& c) { return c.Items(); },
                                           [](C& c, const std::vector<std::string>& items) { c.SetItems(items); }));
        p.push_back(props::StoredWhen<C>(props::Integer<C>("MaxLength", &C::MaxLength, &C::SetMaxLength, 0, INT16_MAX),
                                         [](const C& c) { return c.MaxLength() != 0; }));
        p.push_back(props::StoredWhen<C>(props::Boolean<C>("Sorted", &C::Sorted, &C::SetSorted),
                                         [](const C& c) { return c.Sorted(); }));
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

void TComboBox::SetStyle(TComboBoxStyle style) {
    ComboBoxWidget* combo = Combo(*this);
    style_ = style;
    if (!combo) return;
    const QString text = QString::fromStdString(GetText().Str());
    combo->setEditable(style_ == csDropDown);
    if (style_ == csDropDown) {
        combo->setLineEdit(new ComboLineEdit(combo->ending_edit_));
        combo->setCompleter(nullptr);
        combo->ConnectField(TextLimit());
    }
    SetWidgetText(ShortString(text.toStdString()));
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
    QStringList list = ToQt(items);
    if (sorted_) list.sort(Qt::CaseInsensitive);
    combo->clear();
    combo->addItems(list);
    SetWidgetText(text);
}

int TComboBox::ItemIndex() const {
    const QComboBox* combo = ComboWidget();
    if (!combo) return -1;
    const int index = combo->currentIndex();
    if (index < 0 || style_ == csDropDownList) return index;
    return combo->currentText() == combo->itemText(index) ? index : -1;
}

void TComboBox::SetItemIndex(int index) {
    QComboBox* combo = ComboWidget();
    if (!combo) return;
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    if (combo->currentIndex() < 0 && combo->lineEdit()) combo->lineEdit()->clear();
}

int TComboBox::TextLimit() const {
    return max_length_ >= 1 && max_length_ <= kTextLimit ? max_length_ : kTextLimit;
}

void TComboBox::SetMaxLength(int max_length) {
    max_length_ = std::max(0, max_length);
    if (ComboBoxWidget* combo = Combo(*this)) combo->SetLimit(TextLimit());
}

void TComboBox::SetDropDownCount(int count) {
    drop_down_count_ = std::max(1, count);
    if (QComboBox* combo = ComboWidget()) combo->setMaxVisibleItems(drop_down_count_);
}

void TComboBox::SetSorted(bool sorted) {
    sorted_ = sorted;
    if (sorted_) SetItems(Items());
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
