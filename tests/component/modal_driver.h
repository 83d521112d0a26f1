// SPDX-License-Identifier: MIT
// Acts on modal widgets from inside their nested event loop, the way a user
// would: while a ModalDriver lives, every modal widget that becomes active
// is handed to its handler, again at every tick until the handler closes it
// (so that it can wait for the widget to get ready).
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

class ModalDriver {
public:
    explicit ModalDriver(std::function<void(QWidget*)> handle) : handle_(std::move(handle)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return;
            if (modal != last_) {
                last_ = modal;
                ++seen_;
            }
            handle_(modal);
        });
        timer_.start();
    }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    // How many different modal widgets appeared.
    int Seen() const { return seen_; }

private:
    std::function<void(QWidget*)> handle_;
    QTimer timer_;
    QPointer<QWidget> last_;
    int seen_ = 0;
};
