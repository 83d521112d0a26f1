// SPDX-License-Identifier: MIT
#include "api/last_error.h"

#include <utility>

namespace korvid2::detail {
namespace {

// Per thread, so that no caller sees another's failure. Assigning may
// throw std::bad_alloc: that text is then lost, the code is not.
thread_local std::string last_error;

}  // namespace

std::int16_t Failed(std::int16_t code, std::string text) {
    try {
        last_error = std::move(text);
    } catch (...) {
        last_error.clear();
    }
    return code;
}

const char* LastError() { return last_error.c_str(); }

}  // namespace korvid2::detail
