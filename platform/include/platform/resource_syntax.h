// SPDX-License-Identifier: MIT
// The syntax of form resources: text to a tree of objects, without
// creating anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/form_resource.h"

struct ResourceValue {
    enum class Kind { Integer, String, Identifier, StringList, Set };
    Kind kind = Kind::Integer;
    std::int64_t integer = 0;
    std::string text;                 // String and Identifier
    std::vector<std::string> items;   // StringList (strings) and Set (identifiers)
    friend bool operator==(const ResourceValue&, const ResourceValue&) = default;
};

struct ResourceProperty {
    std::string name;    // may be dotted: Font.Height, Items.Strings
    ResourceValue value;
    int line = 0;
};

struct ResourceObject {
    std::string name;
    std::string class_name;
    std::vector<ResourceProperty> properties;
    std::vector<ResourceObject> children;
    int line = 0;
};

// Parses a resource; the error names the line.
struct ParsedResource {
    std::optional<ResourceObject> root;
    std::optional<ResourceError> error;
};
ParsedResource ParseResource(std::string_view text);
