/*
 * Turns a live component tree into form resource text. WriteComponent hands the root to Build,
 * which fills one ResourceObject with the properties that AddProperties reads from the component,
 * then calls itself for the components that WrittenParent places under this one. PrintResource
 * makes the text from the finished tree. Below the root, only components listed in
 * root.Components() are written, and that list also sets the order of siblings.
 */
#include "platform/control.h"
#include "platform/form_resource.h"
#include "platform/resource_syntax.h"

namespace {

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

ResourceValue ToResourceValue(const PropertyInfo& info, const PropertyValue& value) {
    ResourceValue v;
    switch (info.kind) {
        case PropertyKind::Integer: {
            const std::int64_t number = std::get<std::int64_t>(value);
            // A number that has a name is written as the name, and the first match wins when two
            // names share a number. Without a match the number itself is written.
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
            // With three names, index 2 gives the third name, while 3 or -1 falls through and is
            // written as a number.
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
            // Bit i stands for enum_names[i], so a mask of 5 writes the first and the third name.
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
    for (const PropertyInfo* info : cls.Properties()) {
        // A property without a stored rule is written whenever it can be read.
        if (!info->read || (info->stored && !info->stored(component))) continue;
        AddProperty(object, info->name, ToResourceValue(*info, info->read(component)));
    }
    // Only components that are not controls get a design position below. Zero is left out, and so
    // is a coordinate the class publishes itself, which would otherwise be written twice.
    if (dynamic_cast<const TControl*>(&component)) return;
    if (component.DesignLeft() != 0 && !cls.FindProperty("Left")) AddProperty(object, "Left", Integer(component.DesignLeft()));
    if (component.DesignTop() != 0 && !cls.FindProperty("Top")) AddProperty(object, "Top", Integer(component.DesignTop()));
}

// Where a component stands in the written tree: a control under its
// parent, when the parent is written too; anything else under the root.
const TComponent* WrittenParent(const TComponent& component, const TComponent& root) {
    const auto* control = dynamic_cast<const TControl*>(&component);
    if (!control || !control->Parent()) return &root;
    const TComponent* parent = control->Parent();
    // Build looks only at root's own components, so the child of any other parent goes under root;
    // otherwise it would be missing from the output.
    return parent == &root || parent->Owner() == &root ? parent : &root;
}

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

std::string WriteComponent(const TComponent& root) {
    return PrintResource(Build(root, root));
}
