// SPDX-License-Identifier: MIT
// The published properties of a class as form resources list them.
#pragma once

#include <vector>

#include "platform/component.h"

// All of them, the base's first, each class's in declaration order.
std::vector<const PropertyInfo*> PublishedProperties(const TClass& cls);
