// SPDX-License-Identifier: MIT
// The modal message dialog: a caption and an icon after its type, the text,
// and a single "&OK" button.
#pragma once

#include <cstdint>

#include "platform/short_string.h"

// Dialog types; the numbers are what callers hand over (0, 1, 2).
enum TMsgDlgType : std::uint8_t {
    mtWarning = 0,      // caption "Warning", exclamation icon
    mtError = 1,        // caption "Error", stop icon
    mtInformation = 2,  // caption "Information", information icon
};
// Any other type number is shown with the application's title as caption
// (QCoreApplication::applicationName(), which the application object sets)
// and no icon.

// Shows the box modally and returns once the user has closed it, with its
// button, Enter, Esc or the window's close box. The text is shown as plain
// text, never as markup. Without a QApplication the box goes to stderr.
void MessageDlg(const ShortString& text, TMsgDlgType type);
