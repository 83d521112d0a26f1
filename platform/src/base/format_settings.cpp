// SPDX-License-Identifier: MIT
#include "platform/format_settings.h"

#include <QLocale>
#include <QString>

#include <atomic>
#include <string_view>

namespace {

// Relaxed access is enough, as the character stands alone and no other data is published through
// it.
std::atomic<char> g_decimal_separator{'.'};

// A separator that could also be a digit, sign, exponent mark or space would make number texts
// ambiguous to the parser.
bool IsUsableSeparator(char c) {
    constexpr std::string_view kPartsOfANumber = "0123456789+-eE ";
    return c > ' ' && c < 0x7f && kPartsOfANumber.find(c) == std::string_view::npos;
}

}  // namespace

char DecimalSeparator() {
    return g_decimal_separator.load(std::memory_order_relaxed);
}

bool SetDecimalSeparator(char separator) {
    if (!IsUsableSeparator(separator)) return false;
    g_decimal_separator.store(separator, std::memory_order_relaxed);
    return true;
}

void InitFormatSettings() {
    const QString point = QLocale::system().decimalPoint();
    const bool single_ascii = point.size() == 1 && point.front().unicode() < 0x80;
    // The size test runs first, so front() is not called on an empty string.
    if (!single_ascii || !SetDecimalSeparator(static_cast<char>(point.front().unicode()))) {
        SetDecimalSeparator('.');
    }
}
