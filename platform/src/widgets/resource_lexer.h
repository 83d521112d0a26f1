// SPDX-License-Identifier: MIT
// Splits form resource text into tokens, each with its line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/form_resource.h"

struct ResourceToken {
    enum class Kind { End, Identifier, Integer, String, Symbol };
    Kind kind = Kind::End;
    std::string text;          // Identifier, String (decoded UTF-8), Symbol
    std::int64_t integer = 0;  // Integer
    int line = 1;
};

class ResourceLexer {
public:
    explicit ResourceLexer(std::string_view text) : text_(text) {}

    // The next token, or the error that stops the scan.
    std::optional<ResourceToken> Next();
    const std::optional<ResourceError>& Error() const { return error_; }
    int Line() const { return line_; }

private:
    void SkipBlanks();
    std::optional<ResourceToken> Fail(std::string message);
    // An error at the byte `at` of the text, with its column.
    std::optional<ResourceToken> FailAt(std::size_t at, std::string message);
    std::optional<ResourceToken> ScanIdentifier();
    std::optional<ResourceToken> ScanInteger();
    std::optional<ResourceToken> ScanString();
    char Peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
    bool AtEnd() const { return pos_ >= text_.size(); }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    std::size_t line_start_ = 0;  // where line_ begins
    std::optional<ResourceError> error_;
};
