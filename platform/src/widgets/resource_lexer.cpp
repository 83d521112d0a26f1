// SPDX-License-Identifier: MIT
#include "widgets/resource_lexer.h"

#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <limits>

#include "widgets/resource_quote.h"

namespace {

// Cuts form resource text into tokens on demand, one per Next() call. Next() skips blanks and
// picks a scanner from the first character; the scanner moves pos_ past what it took. SkipBlanks()
// alone keeps line_ and line_start_ in step, since a token cannot span lines. The first failure is
// kept in error_, and from then on Next() returns nothing. The end of the text is a token of its
// own, not a failure.
bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

// The dot lets "Font.Size" come out as one identifier; ScanIdentifier() rejects a trailing or
// doubled one.
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsControlCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// "U+0009"
std::string CodePoint(char c) {
    constexpr const char* kHex = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    return std::string("U+00") + kHex[byte >> 4] + kHex[byte & 0x0F];
}

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

// Whether `text` is valid UTF-8 (no overlong forms, no surrogates, nothing
// beyond U+10FFFF), as Qt's decoder judges it.
bool IsValidUtf8(std::string_view text) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily: converting to QString runs it, so without this variable hasError()
    // would have nothing to report. Stateless makes a sequence cut short at the end an error too.
    const QString decoded = decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return !decoder.hasError();
}

}  // namespace

std::optional<ResourceToken> ResourceLexer::Fail(std::string message) {
    if (!error_) error_ = ResourceError{line_, std::move(message)};
    return std::nullopt;
}

// `at` must lie on the current line. For "é #" with `at` on the '#', three bytes precede it but
// two characters, so the column is 3.
std::optional<ResourceToken> ResourceLexer::FailAt(std::size_t at, std::string message) {
    if (error_) return std::nullopt;
    // Characters, not bytes: continuation bytes of UTF-8 do not count.
    const auto before = text_.substr(line_start_, at - line_start_);
    const auto characters = std::ranges::count_if(before, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    error_ = ResourceError{line_, std::move(message), static_cast<int>(characters) + 1};
    return std::nullopt;
}

void ResourceLexer::SkipBlanks() {
    while (!AtEnd()) {
        const char c = Peek();
        // Only '\n' ends a line; the '\r' of a CRLF pair is a plain blank.
        if (c == '\n') {
            ++line_;
            line_start_ = pos_ + 1;
        } else if (c != ' ' && c != '\t' && c != '\r') {
            return;
        }
        ++pos_;
    }
}

std::optional<ResourceToken> ResourceLexer::Next() {
    if (error_) return std::nullopt;
    SkipBlanks();
    if (AtEnd()) return ResourceToken{ResourceToken::Kind::End, {}, 0, line_};
    const char c = Peek();
    if (IsIdentStart(c)) return ScanIdentifier();
    if (IsDigit(c) || c == '$' || (c == '-' && (IsDigit(Peek(1)) || Peek(1) == '$'))) return ScanInteger();
    if (c == '\'') return ScanString();
    if (std::string_view("=:()[],+").find(c) != std::string_view::npos) {
        ++pos_;
        return ResourceToken{ResourceToken::Kind::Symbol, std::string(1, c), 0, line_};
    }
    // These two tests go first, so that only a printable ASCII character is quoted in the last
    // message.
    if (IsControlCharacter(c)) return FailAt(pos_, "unexpected control character " + CodePoint(c));
    if (static_cast<unsigned char>(c) >= 0x80) return FailAt(pos_, "unexpected character outside a string");
    return FailAt(pos_, "unexpected character " + Quoted(std::string_view(&c, 1)));
}

std::optional<ResourceToken> ResourceLexer::ScanIdentifier() {
    const std::size_t start = pos_;
    while (!AtEnd() && IsIdentChar(Peek())) ++pos_;
    std::string name(text_.substr(start, pos_ - start));
    if (name.back() == '.' || name.find("..") != std::string::npos) {
        return Fail("invalid name " + Quoted(name));
    }
    return ResourceToken{ResourceToken::Kind::Identifier, std::move(name), 0, line_};
}

std::optional<ResourceToken> ResourceLexer::ScanInteger() {
    const bool negative = Peek() == '-';
    if (negative) ++pos_;
    const bool hex = Peek() == '$';
    if (hex) ++pos_;
    const int base = hex ? 16 : 10;
    // Accumulate the magnitude as unsigned so that the most negative value fits.
    constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    std::uint64_t magnitude = 0;
    int digits = 0;
    for (int d; !AtEnd() && (d = hex ? HexValue(Peek()) : (IsDigit(Peek()) ? Peek() - '0' : -1)) >= 0; ++pos_) {
        // Tests before multiplying, so magnitude never passes kLimit, 2^63. After
        // 922337203685477580 a digit 8 is accepted, since (kLimit - 8) / 10 is that same number; a
        // 9 gives one less and fails.
        if (magnitude > (kLimit - d) / base) return Fail("number out of range");
        magnitude = magnitude * base + d;
        ++digits;
    }
    // Next() only comes here for a digit or a '$', so no digits means a bare '$' or "-$".
    if (digits == 0) return Fail("digits expected after '$'");
    if (!AtEnd() && (IsIdentChar(Peek()) || Peek() == '$')) {
        if (Peek() == '.' && IsDigit(Peek(1))) return Fail("numbers with a fraction are not supported");
        return Fail("invalid number");
    }
    // 2^63 fits only as a negative value.
    if (!negative && magnitude == kLimit) return Fail("number out of range");
    // Unsigned subtraction wraps, so 2^63 becomes the smallest int64 without a signed overflow.
    const std::int64_t value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return ResourceToken{ResourceToken::Kind::Integer, {}, value, line_};
}

// 'text', with '' for a quote. A control character cannot stand in it:
// there would be no way to write it back.
std::optional<ResourceToken> ResourceLexer::ScanString() {
    ResourceToken token{ResourceToken::Kind::String, {}, 0, line_};
    ++pos_;  // the opening quote
    for (;;) {
        // Comes before the control character test, so a line break is reported as an unclosed
        // string.
        if (AtEnd() || Peek() == '\n' || Peek() == '\r') return Fail("string not closed on its line");
        const char c = Peek();
        if (IsControlCharacter(c)) return FailAt(pos_, "control character " + CodePoint(c) + " in a string");
        ++pos_;
        if (c == '\'') {
            // 'it''s' gives it's. Past the end Peek() is '\0', so a closing quote at the very end
            // also stops here.
            if (Peek() != '\'') break;
            ++pos_;
        }
        token.text += c;
    }
    if (!IsValidUtf8(token.text)) return Fail("string is not valid UTF-8");
    return token;
}
