// SPDX-License-Identifier: MIT
// The exceptions the platform raises: the conversion error of the number
// conversions and the floating-point overflow. The application object
// shows any that leaves an event handler in its default error box.
#pragma once

#include <exception>

#include "platform/short_string.h"

class Exception : public std::exception {
public:
    explicit Exception(const ShortString& message) : message_(message) {}

    const ShortString& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.CStr(); }

private:
    ShortString message_;
};

// A text that is not a number of the wanted kind.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A value beyond the range of the type it is stored in.
class EOverflow : public Exception {
public:
    EOverflow();
    using Exception::Exception;
};
