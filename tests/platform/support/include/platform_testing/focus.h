// SPDX-License-Identifier: MIT
// Where the keyboard focus is, as the tests ask it.
#pragma once

#include "platform/control.h"

// Whether the control's widget, or a widget inside it (such as a combo
// box's field), has the keyboard focus.
bool HasFocus(const TWinControl& control);
