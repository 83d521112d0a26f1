// SPDX-License-Identifier: MIT
#include <QCoreApplication>
#include <new>

#include "platform/application.h"
#include "platform/events.h"
#include "platform/exceptions.h"
#include "base/message_box.h"

namespace {

constexpr const char* kUnexpectedError = "An unexpected error occurred";
constexpr const char* kOutOfMemory = "Out of memory";

void ShowDefaultErrorBox(const std::string& message) noexcept {
    try {
        if (Application) {
            Application->ShowException(ShortString(message));
            return;
        }
        ShowMessageBox(QCoreApplication::applicationName().toStdString(), message + ".", MessageIcon::Stop);
    } catch (...) {
        // Nothing can be shown; the event is dropped rather than unwinding
        // through Qt.
    }
}

}  // namespace

void TEvent::Fire(TComponent* sender) const {
    if (!handler_) return;
    // A copy: the handler may destroy the control that holds this event.
    const TNotifyEvent handler = handler_;
    DispatchEvent([&] { handler(sender); });
}

bool DispatchEvent(const std::function<void()>& handler) noexcept {
    try {
        handler();
        return true;
    } catch (const Exception& e) {
        ShowDefaultErrorBox(e.Message().Str());
    } catch (const std::bad_alloc&) {
        ShowDefaultErrorBox(kOutOfMemory);
    } catch (...) {
        ShowDefaultErrorBox(kUnexpectedError);
    }
    return false;
}
