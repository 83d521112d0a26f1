// SPDX-License-Identifier: MIT
// Records the message boxes the program shows and closes each one the way a
// user who reads it and presses OK would. The boxes are the real ones, shown
// modally with their own event loop: nothing in the program knows about the
// recording.
#pragma once

#include <QMessageBox>
#include <QObject>

#include <functional>
#include <string>
#include <vector>

struct RecordedBox {
    std::string caption;
    std::string text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::vector<std::string> buttons;  // captions with their "&", such as "&OK"
};

class RecordedMessageBoxes : public QObject {
public:
    // `while_shown` runs for each box while it is up, for tests that look at
    // the program's state at that moment. Needs a running QApplication.
    explicit RecordedMessageBoxes(std::function<void(const RecordedBox&)> while_shown = {});
    ~RecordedMessageBoxes() override;
    RecordedMessageBoxes(const RecordedMessageBoxes&) = delete;
    RecordedMessageBoxes& operator=(const RecordedMessageBoxes&) = delete;

    // Every box shown since construction or the last Clear, in order.
    const std::vector<RecordedBox>& Boxes() const { return boxes_; }
    std::vector<std::string> Texts() const;
    void Clear() { boxes_.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<RecordedBox> boxes_;
    std::function<void(const RecordedBox&)> while_shown_;
};
