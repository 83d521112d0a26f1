// SPDX-License-Identifier: MIT
#include "platform/resource_syntax.h"

#include "widgets/resource_lexer.h"
#include "widgets/resource_quote.h"

namespace {

// Builds a tree of objects from form resource text by recursive descent, or reports the first
// error. token_ is the one token of lookahead: Parse() loads it first, and each parsing method
// starts on its first token and, on success, leaves token_ on the one after its last. A false
// return means that the error is already recorded, here or in the lexer, so callers just pass it
// up. ParseResource() runs a fresh Parser per call, and ResourceError::Text() words an error for
// display.
constexpr int kMaxDepth = 64;

class Parser {
public:
    explicit Parser(std::string_view text) : lexer_(text) {}

    ParsedResource Parse() {
        ParsedResource result;
        if (!Advance()) return Failed();
        if (token_.kind == ResourceToken::Kind::End) return Error(token_.line, "empty resource: 'object' expected");
        // Filled apart from the result, so that a failure never hands back half a tree.
        ResourceObject root;
        if (!ParseObject(root, 0)) return Failed();
        if (token_.kind != ResourceToken::Kind::End) return Error(token_.line, "text after the end of the top object");
        result.root = std::move(root);
        return result;
    }

private:
    // False only on a lexer error; the end of the text arrives as an End token.
    bool Advance() {
        auto next = lexer_.Next();
        if (!next) return false;
        token_ = std::move(*next);
        return true;
    }

    ParsedResource Failed() {
        ParsedResource result;
        // At most one of the two is set: Fail() defers to a lexer error, and parsing stops at the
        // first failure.
        result.error = error_ ? error_ : lexer_.Error();
        return result;
    }
    ParsedResource Error(int line, std::string message) {
        Fail(line, std::move(message));
        return Failed();
    }
    bool Fail(int line, std::string message) {
        if (!error_ && !lexer_.Error()) error_ = ResourceError{line, std::move(message)};
        return false;
    }

    // The lexer has no keywords: 'object' and 'end' come as identifiers, so ParseObject() tests
    // for them before taking a property name.
    bool IsKeyword(std::string_view word) const {
        return token_.kind == ResourceToken::Kind::Identifier && SameIdentifier(token_.text, word);
    }
    bool IsAnyKeyword() const { return IsKeyword("object") || IsKeyword("end"); }
    bool IsSymbol(char symbol) const {
        return token_.kind == ResourceToken::Kind::Symbol && token_.text[0] == symbol;
    }
    std::string Describe() const {
        switch (token_.kind) {
            case ResourceToken::Kind::End: return "the end of the text";
            case ResourceToken::Kind::Identifier: return Quoted(token_.text);
            case ResourceToken::Kind::Integer: return "a number";
            case ResourceToken::Kind::String: return "a string";
            case ResourceToken::Kind::Symbol: return Quoted(token_.text);
        }
        return "?";
    }
    bool Expected(std::string_view what) {
        return Fail(token_.line, std::string(what) + " expected, found " + Describe());
    }

    bool ParseObject(ResourceObject& object, int depth) {
        if (!IsKeyword("object")) return Expected("'object'");
        // The top object has depth 0, so 65 levels pass and the 66th fails. This bounds the
        // recursion, one call per level.
        if (depth > kMaxDepth) return Fail(token_.line, "objects nested too deeply");
        object.line = token_.line;
        if (!Advance()) return false;
        if (!ParseHeader(object)) return false;
        while (!IsKeyword("end")) {
            if (IsKeyword("object")) {
                object.children.emplace_back();
                // The reference stays valid: the nested call adds only to the child's own lists,
                // never to this one.
                if (!ParseObject(object.children.back(), depth + 1)) return false;
            } else if (token_.kind == ResourceToken::Kind::Identifier) {
                object.properties.emplace_back();
                if (!ParseProperty(object.properties.back())) return false;
            } else {
                // The end of the text lands here too, so a missing 'end' cannot loop forever.
                return Expected("a property, 'object' or 'end'");
            }
        }
        // Steps past 'end'; for the top object this brings in the token Parse() checks for
        // leftover text.
        return Advance();
    }

    // "Name: Class", or "Class" alone for an object without a name.
    bool ParseHeader(ResourceObject& object) {
        if (token_.kind != ResourceToken::Kind::Identifier || IsAnyKeyword()) return Expected("an object name");
        // Kept until the next token tells whether this was a name or a class.
        std::string first = token_.text;
        const int line = token_.line;
        if (!Advance()) return false;
        if (!IsSymbol(':')) {
            object.class_name = std::move(first);
        } else {
            object.name = std::move(first);
            if (!Advance()) return false;
            if (token_.kind != ResourceToken::Kind::Identifier || IsAnyKeyword()) return Expected("a class name");
            object.class_name = token_.text;
            if (!Advance()) return false;
        }
        // The lexer lets dots through in any identifier; property names may keep them, these may
        // not.
        if (object.name.find('.') != std::string::npos || object.class_name.find('.') != std::string::npos) {
            return Fail(line, "object and class names cannot hold '.'");
        }
        // Without this, "object Button1 TButton" would take Button1 as the class and TButton as a
        // property, and complain of a missing '='. 'end' and 'object' may follow on the same line.
        if (token_.line == line && !IsKeyword("end") && !IsKeyword("object")) {
            return Fail(line, "line break expected after the object's class, found " + Describe());
        }
        return true;
    }

    bool ParseProperty(ResourceProperty& property) {
        property.name = token_.text;
        property.line = token_.line;
        if (!Advance()) return false;
        if (!IsSymbol('=')) return Expected("'=' after " + Quoted(property.name));
        if (!Advance()) return false;
        return ParseValue(property.value);
    }

    bool ParseValue(ResourceValue& value) {
        switch (token_.kind) {
            case ResourceToken::Kind::Integer:
                value.kind = ResourceValue::Kind::Integer;
                value.integer = token_.integer;
                return Advance();
            case ResourceToken::Kind::String:
                value.kind = ResourceValue::Kind::String;
                return ParseStringExpression(value.text);
            case ResourceToken::Kind::Identifier:
                // A property left without a value before 'end' is reported as such, rather than
                // taking 'end' as its value.
                if (IsAnyKeyword()) break;
                value.kind = ResourceValue::Kind::Identifier;
                value.text = token_.text;
                return Advance();
            case ResourceToken::Kind::Symbol:
                if (IsSymbol('[')) return ParseSet(value);
                if (IsSymbol('(')) return ParseList(value);
                break;
            case ResourceToken::Kind::End:
                break;
        }
        return Expected("a value");
    }

    // 'abc' + 'def': the line may break after the "+".
    bool ParseStringExpression(std::string& out) {
        out = token_.text;
        if (!Advance()) return false;
        while (IsSymbol('+')) {
            if (!Advance()) return false;
            if (token_.kind != ResourceToken::Kind::String) return Expected("a string after '+'");
            out += token_.text;
            if (!Advance()) return false;
        }
        return true;
    }

    bool ParseSet(ResourceValue& value) {
        value.kind = ResourceValue::Kind::Set;
        if (!Advance()) return false;
        // Only an empty set may close here; after a comma an element must follow, so "[a,]" fails.
        if (IsSymbol(']')) return Advance();
        for (;;) {
            if (token_.kind != ResourceToken::Kind::Identifier) return Expected("a set element");
            value.items.push_back(token_.text);
            if (!Advance()) return false;
            if (IsSymbol(']')) return Advance();
            if (!IsSymbol(',')) return Expected("',' or ']'");
            if (!Advance()) return false;
        }
    }

    bool ParseList(ResourceValue& value) {
        value.kind = ResourceValue::Kind::StringList;
        if (!Advance()) return false;
        // Items have no commas between them: ('a' 'b' + 'c') gives two, a and bc.
        while (!IsSymbol(')')) {
            if (token_.kind != ResourceToken::Kind::String) return Expected("a string or ')'");
            value.items.emplace_back();
            if (!ParseStringExpression(value.items.back())) return false;
        }
        return Advance();
    }

    ResourceLexer lexer_;
    ResourceToken token_;
    std::optional<ResourceError> error_;
};

}  // namespace

std::string ResourceError::Text() const {
    if (line <= 0) return message;
    const std::string place = "line " + std::to_string(line);
    return (column > 0 ? place + ", column " + std::to_string(column) : place) + ": " + message;
}

ParsedResource ParseResource(std::string_view text) {
    return Parser(text).Parse();
}
