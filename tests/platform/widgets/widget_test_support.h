// SPDX-License-Identifier: MIT
// Helpers for driving shown forms in tests.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <functional>

// Processes events until `done` holds or `ms` milliseconds have passed;
// returns whether it holds.
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) { return QTest::qWaitFor(done, ms); }

// Shows a form's window and waits until it is the active window.
inline bool ShowAndActivate(QWidget* window) {
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// The widget that has the keyboard focus, for sending keys to it.
inline QWidget* FocusWidget() {
    return QApplication::focusWidget();
}
