// SPDX-License-Identifier: MIT
// Form resources: the text in which a form, its controls with their
// properties and event bindings, and the components it owns are stored,
// nested as they are parented (see docs/form-resources.md).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/component.h"

struct ResourceError {
    int line = 0;          // 1-based; 0 when the error belongs to no line
    std::string message;
    int column = 0;        // 1-based, in characters; 0 when not told
    // "line 12: unknown property 'Colour' of TEdit",
    // "line 3, column 17: control character U+0009 in a string", or the
    // message alone.
    std::string Text() const;
};

// Reads a resource into `root`, whose class must be the one the resource's
// top object names. Each nested object is created by its class name from
// the class registry, owned by `root`; a control's parent is the object it
// is nested in. Properties are assigned in the resource's order, events
// bound to root's published methods, then component references (such as
// ActiveControl) and root's published fields are resolved, and Loaded()
// runs for each new component in the order read, and last for root.
// Returns the first error, if any; what was read before it stays in place
// (owned by root) and nothing is Loaded().
[[nodiscard]] std::optional<ResourceError> ReadComponentResource(std::string_view text, TComponent& root);

// The embedded resource whose top object is of class `class_name`, if the
// program holds one (see vantor_embed_forms in platform/widgets.cmake).
std::optional<std::string> FindFormResource(std::string_view class_name);

// Reads the embedded resource of root's class into root.
[[nodiscard]] std::optional<ResourceError> ReadFormResource(TComponent& root);
