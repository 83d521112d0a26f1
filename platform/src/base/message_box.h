// SPDX-License-Identifier: MIT
// The one modal box behind the message dialog and the application's error
// boxes.
#pragma once

#include <string>

enum class MessageIcon { None, Warning, Stop, Information };

// Shows a box with one "&OK" button modally and returns once it is closed.
// Without a QApplication it writes "caption: text" to stderr instead.
void ShowMessageBox(const std::string& caption, const std::string& text, MessageIcon icon);
