// SPDX-License-Identifier: MIT
#include "platform_testing/focus.h"

#include <QApplication>
#include <QWidget>

// With no widget, or no focus anywhere in the program, the answer is false. The focus proxy is
// asked separately because it need not be a child of the widget.
bool HasFocus(const TWinControl& control) {
    const QWidget* widget = control.Widget();
    const QWidget* focus = QApplication::focusWidget();
    return widget && focus && (focus == widget || widget->focusProxy() == focus || widget->isAncestorOf(focus));
}
