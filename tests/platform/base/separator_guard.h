// SPDX-License-Identifier: MIT
// Sets the decimal separator for one test and puts the previous one back.
#pragma once

#include "platform/format_settings.h"

class SeparatorGuard {
public:
    explicit SeparatorGuard(char separator) : previous_(DecimalSeparator()) { SetDecimalSeparator(separator); }
    ~SeparatorGuard() { SetDecimalSeparator(previous_); }
    SeparatorGuard(const SeparatorGuard&) = delete;
    SeparatorGuard& operator=(const SeparatorGuard&) = delete;

private:
    char previous_;
};
