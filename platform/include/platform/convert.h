// SPDX-License-Identifier: MIT
// The conversions between text and numbers. Both use the current decimal
// separator (format_settings.h) and never the process's C locale.
#pragma once

#include <optional>

#include "platform/short_string.h"

// Text to number. Only the first 63 characters take part. The text is
// spaces (not tabs), an optional sign, digits with at most one decimal
// separator (at least a digit or the separator), an optional exponent
// ("E" or "e", an optional sign, digits; no digits means 0, and a digit
// that follows once the exponent read so far is 500 or more makes the text
// invalid), then spaces. The value is the number written, correctly
// rounded to 80-bit extended precision; beyond the extended range it is not
// a number, below it it becomes 0 (or the nearest extended subnormal).
// Raises EConvertError "'<text>' is not a valid floating point value".
long double StrToFloat(const ShortString& text);

// The same, without raising: no value when the text is not a number.
std::optional<long double> TryStrToFloat(const ShortString& text);

// Rounds to the nearest double. A finite value beyond the double range
// raises EOverflow ("Floating point overflow"). A value below the smallest
// normal double becomes the nearest subnormal (or zero), as plain
// round-to-nearest gives. Infinities and NaN pass through unchanged.
double ExtendedToDouble(long double value);

// Number to text in general format with 15 significant digits: the
// double's exact value rounded half away from zero, trailing zeros dropped,
// fixed notation for decimal exponents -3 to 15 ("0.0001", "123.5"),
// scientific otherwise ("1E-5", "1.5E20"). Zero of either sign is "0";
// infinities and NaN are "INF", "-INF" and "NAN".
ShortString FloatToStr(double value);
