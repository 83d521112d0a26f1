// SPDX-License-Identifier: MIT
// The number format settings: the decimal separator that both number
// conversions use.
#pragma once

// The current decimal separator; "." until set.
char DecimalSeparator();

// Sets the decimal separator. Only a printable ASCII character that cannot
// be part of a number otherwise is accepted (not a digit, sign, space, "E"
// or "e"); returns false and keeps the current one for any other.
bool SetDecimalSeparator(char separator);

// Takes the decimal separator once from the user's locale, as
// QLocale::system() reports it (so LC_ALL, then LC_NUMERIC, then LANG).
// Falls back to "." when the locale's separator is not exactly one
// character, or is one SetDecimalSeparator refuses (a non-ASCII separator
// such as the Arabic U+066B cannot be one byte of text). The application
// object calls it at start-up.
void InitFormatSettings();
