// SPDX-License-Identifier: MIT
#include "base/modal_owner.h"

#include <QApplication>

namespace {

// A QPointer turns null when its widget is deleted, so the remembered window cannot dangle.
QPointer<QWidget>& LastOwner() {
    static QPointer<QWidget> window;
    return window;
}

bool IsUp(const QWidget* window) {
    return window && window->isVisible();
}

}  // namespace

ModalOwner::ModalOwner() {
    QWidget* active = QApplication::activeWindow();
    if (!IsUp(active)) active = LastOwner().data();
    if (!IsUp(active)) active = nullptr;
    window_ = active;
    LastOwner() = active;
}

ModalOwner::~ModalOwner() {
    // The window may have been hidden or deleted while the box was up.
    if (IsUp(window_)) window_->activateWindow();
}
