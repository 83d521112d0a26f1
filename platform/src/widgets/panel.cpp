// SPDX-License-Identifier: MIT
#include "platform/panel.h"

#include <QFrame>
#include <QMouseEvent>
#include <QPainter>


namespace {

// Puts a raised, captioned panel on screen and turns left-button releases on it into clicks.
// PanelWidget is the Qt side and keeps a pointer back to its TPanel, from which it reads the
// caption at each paint instead of holding a copy. TextChanged() therefore only has to ask for a
// repaint.
class PanelWidget : public QFrame {
public:
    explicit PanelWidget(TPanel* panel) : panel_(panel) {
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        setLineWidth(1);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        const QString caption = QString::fromStdString(panel_->Caption().Str());
        if (caption.isEmpty()) return;
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(contentsRect(), Qt::AlignCenter, caption);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QFrame::mouseReleaseEvent(event);
        // Qt sends the release to the widget that got the press, even outside it, so dragging off
        // the panel before letting go makes no click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) panel_->Click();
    }

private:
    TPanel* panel_;
};

}  // namespace

// The base is built first, so PanelWidget's constructor may only store this pointer, not use the
// panel.
TPanel::TPanel(TComponent* owner) : TWinControl(owner, new PanelWidget(this), false) {
    SetBounds(0, 0, 185, 41);
}

const TClass& TPanel::StaticClass() {
    static const TClass cls = [] {
        std::vector<PropertyInfo> p = GeometryProperties();
        p.push_back(props::String<TPanel>("Caption", &TPanel::Caption, &TPanel::SetCaption));
        p.push_back(EnabledProperty());
        for (PropertyInfo& f : FontProperties()) p.push_back(std::move(f));
        for (PropertyInfo& t : TabProperties()) p.push_back(std::move(t));
        p.push_back(VisibleProperty());
        p.push_back(props::Event<TPanel>("OnClick", &TPanel::on_click_));
        return MakeClass<TPanel>("TPanel", std::move(p));
    }();
    return cls;
}

void TPanel::TextChanged() {
    if (Widget()) Widget()->update();
}
