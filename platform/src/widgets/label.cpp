// SPDX-License-Identifier: MIT
#include "platform/label.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>


namespace {

// Shows a caption in a QLabel and, while auto-size is on, keeps the component as large as its
// text. Changes of text, font or the AutoSize property, and the end of loading, all lead to
// AdjustBounds, which measures the caption and sets the bounds. Left clicks released inside the
// widget go back to the TLabel through Click.
class LabelWidget : public QLabel {
public:
    explicit LabelWidget(TLabel* label) : label_(label) {
        // Without this QLabel guesses the format, and a caption such as <b>x</b> would be shown as
        // bold text.
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) label_->Click();
    }

private:
    TLabel* label_;
};

}  // namespace

TLabel::TLabel(TComponent* owner) : TControl(owner, new LabelWidget(this)) {
    SetBounds(0, 0, 65, 17);
    AdjustBounds();
}

const TClass& TLabel::StaticClass() {
    static const TClass cls = [] {
        std::vector<PropertyInfo> p = GeometryProperties();
        p.push_back(props::StoredWhen<TLabel>(props::Boolean<TLabel>("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize),
                                              [](const TLabel& c) { return !c.AutoSize(); }));
        p.push_back(props::String<TLabel>("Caption", &TLabel::Caption, &TLabel::SetCaption));
        p.push_back(EnabledProperty());
        for (PropertyInfo& f : FontProperties()) p.push_back(std::move(f));
        p.push_back(VisibleProperty());
        p.push_back(props::Event<TLabel>("OnClick", &TLabel::on_click_));
        return MakeClass<TLabel>("TLabel", std::move(p));
    }();
    return cls;
}

void TLabel::SetAutoSize(bool auto_size) {
    auto_size_ = auto_size;
    AdjustBounds();
}

void TLabel::Loaded() {
    TControl::Loaded();
    AdjustBounds();
}

void TLabel::TextChanged() {
    if (auto* label = static_cast<QLabel*>(Widget())) label->setText(QString::fromStdString(Caption().Str()));
    AdjustBounds();
}

void TLabel::FontChanged() {
    TControl::FontChanged();
    // Runs after the base call because the measuring uses the font the widget holds at that
    // moment.
    AdjustBounds();
}

// The size of the caption in the label's font; an empty caption is measured
// as a blank so that the label keeps the height of a line.
void TLabel::AdjustBounds() {
    // While loading, the stored size is left alone; Loaded calls this again.
    if (!auto_size_ || Loading() || !Widget()) return;
    const QFontMetrics metrics(Widget()->font());
    const QString text = Caption().Empty() ? QStringLiteral(" ") : QString::fromStdString(Caption().Str());
    // The text is measured as a single line: an advance of 40 pixels in a font 17 pixels high
    // gives 40 by 17, with the top left corner kept.
    SetBounds(Left(), Top(), metrics.horizontalAdvance(text), metrics.height());
}
