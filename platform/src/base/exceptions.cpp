// SPDX-License-Identifier: MIT
#include "platform/exceptions.h"

// Thrown by ExtendedToDouble for finite values beyond double's range.
EOverflow::EOverflow() : Exception("Floating point overflow") {}
