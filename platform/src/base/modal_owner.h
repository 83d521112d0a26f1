// SPDX-License-Identifier: MIT
// The window that a modal box or dialog belongs to. While it lives, the box
// is up; when it goes, the window gets its place back as the active window,
// as the classic system does. A bare X server has no window manager that
// would do it, and without it the window's accelerators stay dead.
#pragma once

#include <QPointer>
#include <QWidget>

class ModalOwner {
public:
    // The active window; when there is none because the window system has
    // not yet handed it back after the previous box, the one that box had.
    ModalOwner();
    ~ModalOwner();
    ModalOwner(const ModalOwner&) = delete;
    ModalOwner& operator=(const ModalOwner&) = delete;

    // The box's parent; nullptr when no window of the program is up.
    QWidget* Window() const { return window_.data(); }

private:
    QPointer<QWidget> window_;
};
