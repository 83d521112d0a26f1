// SPDX-License-Identifier: MIT
// Event handlers of controls and forms, and the one dispatch function
// through which every call from Qt into a handler goes.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/component.h"

// A handler taking the component that raised the event.
using TNotifyEvent = std::function<void(TComponent* sender)>;

// One event of a control: its handler and, when the handler is a form's
// published method, that method's name (which form resources store).
class TEvent {
public:
    void Bind(TNotifyEvent handler, std::string method_name = {}) {
        handler_ = std::move(handler);
        method_name_ = handler_ ? std::move(method_name) : std::string();
    }
    void Clear() { Bind(nullptr); }
    explicit operator bool() const { return static_cast<bool>(handler_); }
    const TNotifyEvent& Handler() const { return handler_; }
    // Empty when the handler was set from code rather than by name.
    const std::string& MethodName() const { return method_name_; }

    // Calls the handler, if any, through DispatchEvent.
    void Fire(TComponent* sender) const;

private:
    TNotifyEvent handler_;
    std::string method_name_;
};

// Runs `handler` and catches whatever it throws, so that no exception ever
// unwinds through Qt. An `Exception` is shown in the default error box: its
// message followed by ".", the application's title as caption, a stop icon
// and one OK button (through the message dialog's box). Any other exception is shown
// the same way with a generic message. Returns false when it caught one.
bool DispatchEvent(const std::function<void()>& handler) noexcept;

// The published method `name` of the form that owns `component` (or of
// `component` itself when it is a form), or an empty handler.
TNotifyEvent FindPublishedMethod(const TComponent& component, std::string_view name);

namespace props {

// An event property: streamed as the name of the owning form's published
// method; stored only when bound by name. Form it inside the class's own
// StaticClass(), where the private member is accessible:
//     props::Event<TButton>("OnClick", &TButton::on_click_)
template <class C>
PropertyInfo Event(std::string name, TEvent C::*member) {
    PropertyInfo p;
    p.name = std::move(name);
    p.kind = PropertyKind::Event;
    p.read = [member](const TComponent& c) { return PropertyValue((static_cast<const C&>(c).*member).MethodName()); };
    p.write = [member](TComponent& c, const PropertyValue& v) {
        const auto& method = std::get<std::string>(v);
        (static_cast<C&>(c).*member).Bind(FindPublishedMethod(c, method), method);
    };
    p.stored = [member](const TComponent& c) { return !(static_cast<const C&>(c).*member).MethodName().empty(); };
    return p;
}

}  // namespace props
