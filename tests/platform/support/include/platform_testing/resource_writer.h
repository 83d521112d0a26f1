// SPDX-License-Identifier: MIT
// Writing form resources, for tests that read back what was written: the
// program itself only reads them. Whatever these functions write, the
// platform's reader reads back as the same tree.
#pragma once

#include <optional>
#include <string>

#include "platform/component.h"
#include "platform/resource_syntax.h"

// The text of a tree, two blanks of indent per level. Nothing when a string
// holds what a resource cannot: a control character, or bytes that are not
// UTF-8.
std::optional<std::string> PrintResource(const ResourceObject& root);

// Whether two trees hold the same objects and values (lines aside; names
// and identifiers match regardless of case, as the reader takes them).
bool SameTree(const ResourceObject& a, const ResourceObject& b);

// The resource text of `root` and, nested by parent, of the components it
// owns in the order they were created: each published property whose stored
// rule allows it, in the class's order, and the design-time Left and Top of
// a component that is not a control when they are not 0. Nothing when a
// string value cannot be written (see PrintResource).
std::optional<std::string> WriteComponent(const TComponent& root);
