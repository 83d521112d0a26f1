// SPDX-License-Identifier: MIT
#include "platform_testing/resource_writer.h"

#include <QStringDecoder>

#include <algorithm>

#include "platform/control.h"
#include "platform_testing/published_properties.h"

namespace {

// A string the reader takes: UTF-8 without control characters.
bool Writable(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 on would be negative there, and every
    // non-ASCII character would count as a control character.
    const bool control = std::ranges::any_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    if (control) return false;
    // Stateless makes a character cut off at the end of the text an error, where a decoder with
    // state would wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder does its work only when its result is turned into a QString, so this conversion
    // has to come before hasError is asked.
    const QString decoded = decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return !decoder.hasError();
}

// A quote inside the text is doubled, so that it does not end the string: it's becomes 'it''s'.
std::string Quote(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Appends the value; false when it holds a string that cannot be written.
bool PrintValue(std::string& out, const ResourceValue& value, const std::string& indent) {
    // On false, `out` may already hold part of the value; PrintResource then throws the whole text
    // away. Only strings and string list items are checked, while identifiers and set items are
    // written as they are.
    switch (value.kind) {
        case ResourceValue::Kind::Integer: out += std::to_string(value.integer); return true;
        case ResourceValue::Kind::String:
            if (!Writable(value.text)) return false;
            out += Quote(value.text);
            return true;
        case ResourceValue::Kind::Identifier: out += value.text; return true;
        case ResourceValue::Kind::Set:
            out += '[';
            for (std::size_t i = 0; i < value.items.size(); ++i) {
                if (i) out += ", ";
                out += value.items[i];
            }
            out += ']';
            return true;
        case ResourceValue::Kind::StringList:
            out += '(';
            // Each item goes on a line of its own, two blanks deeper than the property. An empty
            // list comes out as "()".
            for (const std::string& item : value.items) {
                if (!Writable(item)) return false;
                out += '\n' + indent + "  " + Quote(item);
            }
            out += ')';
            return true;
    }
    return false;
}

// Writes an object's properties before its children and closes it with "end" at its own indent. An
// object without a name gets only its class, as in "object TPanel" in place of "object Panel1:
// TPanel". A value that cannot be written stops the recursion at every level.
bool PrintObject(std::string& out, const ResourceObject& object, const std::string& indent) {
    out += indent + "object ";
    out += object.name.empty() ? object.class_name : object.name + ": " + object.class_name;
    out += '\n';
    const std::string inner = indent + "  ";
    for (const ResourceProperty& p : object.properties) {
        out += inner + p.name + " = ";
        if (!PrintValue(out, p.value, inner)) return false;
        out += '\n';
    }
    for (const ResourceObject& child : object.children) {
        if (!PrintObject(out, child, inner)) return false;
    }
    out += indent + "end\n";
    return true;
}

// Identifiers and set items match regardless of case, but the order in a set counts: [a, b] and
// [b, a] differ. Other kinds are compared exactly.
bool SameValue(const ResourceValue& a, const ResourceValue& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == ResourceValue::Kind::Identifier) return SameIdentifier(a.text, b.text);
    if (a.kind == ResourceValue::Kind::Set) {
        return std::ranges::equal(a.items, b.items, [](const std::string& x, const std::string& y) { return SameIdentifier(x, y); });
    }
    return a == b;
}

ResourceValue Identifier(std::string text) {
    ResourceValue v;
    v.kind = ResourceValue::Kind::Identifier;
    v.text = std::move(text);
    return v;
}

ResourceValue Integer(std::int64_t number) {
    ResourceValue v;
    v.kind = ResourceValue::Kind::Integer;
    v.integer = number;
    return v;
}

// The alternative held by `value` must fit info.kind, or std::get throws. Integers, enumerations
// and sets come as a 64-bit integer, events and references as a string holding the name.
ResourceValue ToResourceValue(const PropertyInfo& info, const PropertyValue& value) {
    ResourceValue v;
    switch (info.kind) {
        case PropertyKind::Integer: {
            const std::int64_t number = std::get<std::int64_t>(value);
            // A number that has a name is written by that name; the first match wins.
            for (const auto& [name, named] : info.named_values) {
                if (named == number) return Identifier(name);
            }
            return Integer(number);
        }
        case PropertyKind::Boolean: return Identifier(std::get<bool>(value) ? "True" : "False");
        case PropertyKind::String:
            v.kind = ResourceValue::Kind::String;
            v.text = std::get<std::string>(value);
            return v;
        case PropertyKind::Enumeration: {
            const std::int64_t index = std::get<std::int64_t>(value);
            // A value outside the list of names is still written, as a plain number.
            if (index >= 0 && index < static_cast<std::int64_t>(info.enum_names.size())) return Identifier(info.enum_names[index]);
            return Integer(index);
        }
        case PropertyKind::StringList:
            v.kind = ResourceValue::Kind::StringList;
            v.items = std::get<std::vector<std::string>>(value);
            return v;
        case PropertyKind::Set: {
            v.kind = ResourceValue::Kind::Set;
            const std::int64_t mask = std::get<std::int64_t>(value);
            // Bit i stands for enum_names[i], so a mask of 5 gives the first and third names.
            // Stopping at 63 keeps the shift away from the sign bit.
            for (std::size_t i = 0; i < info.enum_names.size() && i < 63; ++i) {
                if (mask & (std::int64_t{1} << i)) v.items.push_back(info.enum_names[i]);
            }
            return v;
        }
        case PropertyKind::Event:
        case PropertyKind::Reference: return Identifier(std::get<std::string>(value));
    }
    return v;
}

void AddProperty(ResourceObject& object, std::string name, ResourceValue value) {
    object.properties.push_back({std::move(name), std::move(value), 0});
}

void AddProperties(ResourceObject& object, const TComponent& component) {
    const TClass& cls = component.ClassType();
    for (const PropertyInfo* info : PublishedProperties(cls)) {
        // A property that cannot be read is left out. One without a stored rule is written
        // whatever its value.
        if (!info->read || (info->stored && !info->stored(component))) continue;
        AddProperty(object, info->name, ToResourceValue(*info, info->read(component)));
    }
    // Only components that are not controls go on to the design-time position.
    if (dynamic_cast<const TControl*>(&component)) return;
    // A class that publishes a Left of its own has had it written above, so the design position
    // must not add a second one.
    if (component.DesignLeft() != 0 && !cls.FindProperty("Left")) AddProperty(object, "Left", Integer(component.DesignLeft()));
    if (component.DesignTop() != 0 && !cls.FindProperty("Top")) AddProperty(object, "Top", Integer(component.DesignTop()));
}

// Where a component stands in the written tree: a control under its
// parent, when the parent is written too; anything else under the root.
const TComponent* WrittenParent(const TComponent& component, const TComponent& root) {
    const auto* control = dynamic_cast<const TControl*>(&component);
    if (!control || !control->Parent()) return &root;
    const TComponent* parent = control->Parent();
    // A parent that is neither the root nor owned by it does not appear in the tree; its control
    // goes under the root so that it is not lost.
    return parent == &root || parent->Owner() == &root ? parent : &root;
}

// Each level goes through all of the root's components and takes those whose written parent is
// this one. Siblings therefore keep the order of Components(), however deep they stand.
ResourceObject Build(const TComponent& component, const TComponent& root) {
    ResourceObject object;
    object.name = component.Name();
    object.class_name = component.ClassType().Name();
    AddProperties(object, component);
    for (const TComponent* owned : root.Components()) {
        if (owned != &component && WrittenParent(*owned, root) == &component) object.children.push_back(Build(*owned, root));
    }
    return object;
}

}  // namespace

std::optional<std::string> PrintResource(const ResourceObject& root) {
    std::string out;
    if (!PrintObject(out, root, "")) return std::nullopt;
    return out;
}

bool SameTree(const ResourceObject& a, const ResourceObject& b) {
    // Properties and children are compared by position, so two trees with the same content in
    // another order are not the same.
    if (!SameIdentifier(a.name, b.name) || !SameIdentifier(a.class_name, b.class_name)) return false;
    if (a.properties.size() != b.properties.size() || a.children.size() != b.children.size()) return false;
    for (std::size_t i = 0; i < a.properties.size(); ++i) {
        if (!SameIdentifier(a.properties[i].name, b.properties[i].name)) return false;
        if (!SameValue(a.properties[i].value, b.properties[i].value)) return false;
    }
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        if (!SameTree(a.children[i], b.children[i])) return false;
    }
    return true;
}

std::optional<std::string> WriteComponent(const TComponent& root) {
    // The root is passed twice: as the object to start from and as the owner whose components are
    // placed in the tree.
    return PrintResource(Build(root, root));
}
