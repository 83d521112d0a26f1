// SPDX-License-Identifier: MIT
#include "platform/convert.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/format_settings.h"

namespace {

// Counted in bytes, leading spaces included. What follows is ignored, not rejected.
constexpr std::size_t kSignificantLength = 63;
// Exponent digits are read only while the exponent so far is below this.
constexpr int kExponentDigitLimit = 500;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The parts of a text that has the form of a number.
struct NumberText {
    bool negative = false;
    std::string integer_digits;
    std::string fraction_digits;
    bool exponent_negative = false;
    int exponent = 0;
};

// A cursor over the text: each Accept call moves on only when it matches, so a failed attempt
// leaves the position for the next one.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ == text_.size(); }
    bool Accept(char c) {
        if (AtEnd() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    bool AcceptDigit(char& digit) {
        if (AtEnd() || !IsDigit(text_[pos_])) return false;
        digit = text_[pos_++];
        return true;
    }
    void SkipSpaces() {
        while (Accept(' ')) {}
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// A missing exponent is fine, and a bare "E" or "E+" counts as exponent 0. False means only that
// the exponent has too many digits.
bool ScanExponent(Scanner& in, NumberText& number) {
    if (!in.Accept('E') && !in.Accept('e')) return true;
    number.exponent_negative = in.Accept('-');
    if (!number.exponent_negative) in.Accept('+');
    for (char digit; in.AcceptDigit(digit);) {
        // The test comes before the digit is added, so 499 may still grow to 4999 but 500 takes no
        // further digit. That keeps the int far from overflow, and leading zeros do no harm.
        if (number.exponent >= kExponentDigitLimit) return false;
        number.exponent = number.exponent * 10 + (digit - '0');
    }
    return true;
}

std::optional<NumberText> Scan(std::string_view text, char separator) {
    Scanner in(text);
    NumberText number;
    in.SkipSpaces();
    number.negative = in.Accept('-');
    // At most one sign is taken; in "-+5" the plus is left over and the text is refused.
    if (!number.negative) in.Accept('+');
    for (char digit; in.AcceptDigit(digit);) number.integer_digits += digit;
    const bool has_separator = in.Accept(separator);
    if (has_separator) {
        for (char digit; in.AcceptDigit(digit);) number.fraction_digits += digit;
    }
    // A separator alone is enough and reads as zero, while an empty text, a lone sign or "E5" is
    // no number.
    if (number.integer_digits.empty() && number.fraction_digits.empty() && !has_separator) return std::nullopt;
    if (!ScanExponent(in, number)) return std::nullopt;
    in.SkipSpaces();
    if (!in.AtEnd()) return std::nullopt;
    return number;
}

// The number in the form strtold reads in the "C" locale.
std::string Normalise(const NumberText& number) {
    std::string out = number.negative ? "-" : "";
    // With a comma as separator, "-,5E+3" becomes "-0.5e3": the missing integer part is filled in
    // and the separator is always written as a dot.
    out += number.integer_digits.empty() ? "0" : number.integer_digits;
    out += '.';
    out += number.fraction_digits;
    out += 'e';
    if (number.exponent_negative) out += '-';
    out += std::to_string(number.exponent);
    return out;
}

locale_t CLocale() {
    // Created once and kept for the life of the process. Plain strtold would follow the process
    // locale, and where that uses a decimal comma it would stop at the dot Normalise writes.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c_locale;
}

}  // namespace

std::optional<long double> TryStrToFloat(const ShortString& text) {
    const std::string_view significant = std::string_view(text.Str()).substr(0, kSignificantLength);
    const std::optional<NumberText> number = Scan(significant, DecimalSeparator());
    if (!number) return std::nullopt;
    const std::string normal = Normalise(*number);
    // Underflow gives zero or a subnormal and is accepted; overflow gives an
    // infinity and is not a number.
    const long double value = strtold_l(normal.c_str(), nullptr, CLocale());
    // The scanner lets exponents through that no long double can hold, such as 1E4999; they are
    // caught here.
    if (std::isinf(value)) return std::nullopt;
    return value;
}

long double StrToFloat(const ShortString& text) {
    const std::optional<long double> value = TryStrToFloat(text);
    if (!value) throw EConvertError(ShortString("'") + text + "' is not a valid floating point value");
    return *value;
}

// Throws only when a finite value, such as 1E400 in a wider long double, becomes infinite as a
// double. Infinities and NaN pass through, and values too small round to zero or a subnormal.
double ExtendedToDouble(long double value) {
    const double rounded = static_cast<double>(value);
    if (std::isinf(rounded) && std::isfinite(value)) throw EOverflow();
    return rounded;
}
