// SPDX-License-Identifier: MIT
#include "platform_testing/recorded_message_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>

#include <utility>

namespace {

// Set on a box once it is recorded, so that a recorder inside another
// records it and the outer one does not.
constexpr const char* kRecorded = "vantor_recorded";

RecordedBox Describe(const QMessageBox& box) {
    RecordedBox recorded;
    recorded.caption = box.windowTitle().toStdString();
    recorded.text = box.text().toStdString();
    recorded.icon = box.icon();
    for (const QAbstractButton* button : box.buttons()) recorded.buttons.push_back(button->text().toStdString());
    return recorded;
}

}  // namespace

RecordedMessageBoxes::RecordedMessageBoxes(std::function<void(const RecordedBox&)> while_shown)
    : while_shown_(std::move(while_shown)) {
    QCoreApplication::instance()->installEventFilter(this);
}

RecordedMessageBoxes::~RecordedMessageBoxes() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

std::vector<std::string> RecordedMessageBoxes::Texts() const {
    std::vector<std::string> texts;
    texts.reserve(boxes_.size());
    for (const RecordedBox& box : boxes_) texts.push_back(box.text);
    return texts;
}

bool RecordedMessageBoxes::eventFilter(QObject* watched, QEvent* event) {
    auto* box = event->type() == QEvent::Show ? qobject_cast<QMessageBox*>(watched) : nullptr;
    if (!box || box->property(kRecorded).toBool()) return false;
    box->setProperty(kRecorded, true);
    boxes_.push_back(Describe(*box));
    if (while_shown_) while_shown_(boxes_.back());
    // From the box's own loop, which starts once it is shown.
    QMetaObject::invokeMethod(
        box,
        [box] {
            const QList<QAbstractButton*> buttons = box->buttons();
            if (buttons.isEmpty()) {
                box->reject();
            } else {
                buttons.front()->click();
            }
        },
        Qt::QueuedConnection);
    return false;
}
