// SPDX-License-Identifier: MIT
// TComponent: owner and ownership, a virtual constructor taking the owner,
// and published properties described once per class so that form
// resources can create components by class name and stream them.
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/short_string.h"

class TComponent;

// Whether two identifiers (names of classes, components, properties and
// values) are the same: they match regardless of case, as in form resources.
bool SameIdentifier(std::string_view a, std::string_view b);

// The kinds of value a published property holds.
enum class PropertyKind {
    Integer,      // a signed integer; `min`..`max` give its range
    Boolean,      // True / False
    String,       // a short string
    Enumeration,  // one of `enum_names`, by index
    StringList,   // lines of text, such as a combo box's items
    Event,        // the name of the form's published method bound to it
    Set,          // a set of `enum_names`, as a bit mask: bit i is enum_names[i]
    Reference     // the name of another component of the same form; a form
                  // resource assigns it once every component has been read
};

// A property value in its streamed form. Integers, enumeration indexes and
// set masks are int64_t, booleans bool, strings, event method names and
// component references std::string, string lists std::vector<std::string>.
using PropertyValue = std::variant<std::int64_t, bool, std::string, std::vector<std::string>>;

struct PropertyInfo {
    std::string name;
    PropertyKind kind = PropertyKind::Integer;
    std::int64_t min = INT32_MIN;          // Integer only
    std::int64_t max = INT32_MAX;          // Integer only
    std::vector<std::string> enum_names;   // Enumeration and Set: index i is named enum_names[i]
    // Integer only: values that are read and written under a name, such as
    // the colour clWindowText, whatever `min` and `max` say; any other value
    // is written as a number.
    std::vector<std::pair<std::string, std::int64_t>> named_values;
    std::function<PropertyValue(const TComponent&)> read;
    std::function<void(TComponent&, const PropertyValue&)> write;
    // Whether the property is written when its component is streamed out;
    // empty means always.
    std::function<bool(const TComponent&)> stored;
};

// The description of one class: its name, base, virtual constructor and its
// own published properties (the base's come first when listed).
class TClass {
public:
    using Constructor = std::function<TComponent*(TComponent* owner)>;

    TClass(std::string name, const TClass* parent, Constructor create,
           std::vector<PropertyInfo> properties);

    const std::string& Name() const { return name_; }
    const TClass* Parent() const { return parent_; }
    // The virtual constructor: a new instance owned by `owner`.
    TComponent* Create(TComponent* owner) const;
    // The class's own published properties, in declaration order (its
    // ancestors' come before them).
    const std::vector<PropertyInfo>& OwnProperties() const { return properties_; }
    // The published property of that name (matched regardless of case),
    // this class's own or an ancestor's, or nullptr.
    const PropertyInfo* FindProperty(std::string_view name) const;
    bool InheritsFrom(const TClass& other) const;

private:
    std::string name_;
    const TClass* parent_;
    Constructor create_;
    std::vector<PropertyInfo> properties_;
};

// The class registry that form resources create objects from.
//
// Registration is explicit: each module registers its classes at start-up,
// before a form resource that names them is read, for example
//     RegisterClass(TVantor::StaticClass());
// (static registrars are not used: the linker drops unreferenced objects of
// a static library, and with them their registrars). Registering a class
// registers its ancestors too; registering the same class again is
// harmless. TComponent is always registered. Class names match regardless
// of case, as identifiers do. Returns false, and changes nothing for that
// name, when a different class of the same name is already registered.
bool RegisterClass(const TClass& cls);
// The registered class of that name, or nullptr.
const TClass* FindClass(std::string_view name);

class TComponent {
public:
    explicit TComponent(TComponent* owner);
    // Destroys every component this one owns, last inserted first, then
    // leaves the owner's list.
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    static const TClass& StaticClass();
    virtual const TClass& ClassType() const { return StaticClass(); }

    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }
    // The owned component of that name (matched regardless of case), or
    // nullptr; an empty name finds nothing.
    TComponent* FindComponent(std::string_view name) const;

    const std::string& Name() const { return name_; }
    void SetName(std::string_view name) { name_ = std::string(name); }
    // "Tag"-like design-time position of a non-visual component; stored only.
    std::int64_t DesignLeft() const { return design_left_; }
    std::int64_t DesignTop() const { return design_top_; }
    void SetDesignLeft(std::int64_t v) { design_left_ = v; }
    void SetDesignTop(std::int64_t v) { design_top_ = v; }

    // Called by the resource reader once every property of this component
    // and of its children has been assigned.
    virtual void Loaded() {}

private:
    void InsertComponent(TComponent* child);
    void RemoveComponent(TComponent* child);

    TComponent* owner_;
    std::vector<TComponent*> components_;
    std::string name_;
    std::int64_t design_left_ = 0;
    std::int64_t design_top_ = 0;
};

// The builders of published properties: each describes one property of
// class C through its getter and setter, member functions
//     props::String<TEdit>("Text", &TEdit::Text, &TEdit::SetText)
// or lambdas over the class
//     props::Integer<TControl>("Font.Height", [](const TControl& c) { return c.Font().Height(); },
//                              [](TControl& c, int height) { ... }, -1000, 1000)
// The setter receives the getter's type. Strings, string lists and
// references are stored only when not empty, everything else always;
// StoredWhen gives a property another rule.
namespace props {

namespace detail {

template <class C, class Getter>
using ValueOf = std::remove_cvref_t<std::invoke_result_t<Getter, const C&>>;

// `to` turns the getter's value into the streamed form, `from` the streamed
// form into the setter's argument.
template <class C, class Getter, class Setter, class To, class From>
PropertyInfo Make(std::string name, PropertyKind kind, Getter get, Setter set, To to, From from) {
    PropertyInfo p;
    p.name = std::move(name);
    p.kind = kind;
    p.read = [get, to](const TComponent& c) { return PropertyValue(to(std::invoke(get, static_cast<const C&>(c)))); };
    p.write = [set, from](TComponent& c, const PropertyValue& v) { std::invoke(set, static_cast<C&>(c), from(v)); };
    return p;
}

// For integers, enumeration indexes and set masks: int64_t when streamed.
template <class C, class Getter, class Setter>
PropertyInfo MakeNumber(std::string name, PropertyKind kind, Getter get, Setter set) {
    using T = ValueOf<C, Getter>;
    return Make<C>(std::move(name), kind, get, set, [](const T& v) { return static_cast<std::int64_t>(v); },
                   [](const PropertyValue& v) { return static_cast<T>(std::get<std::int64_t>(v)); });
}

template <class C, class Getter>
auto NotEmpty(Getter get) {
    return [get](const TComponent& c) { return !std::empty(std::invoke(get, static_cast<const C&>(c))); };
}

}  // namespace detail

template <class C, class Getter, class Setter>
PropertyInfo Integer(std::string name, Getter get, Setter set, std::int64_t min, std::int64_t max) {
    PropertyInfo p = detail::MakeNumber<C>(std::move(name), PropertyKind::Integer, get, set);
    p.min = min;
    p.max = max;
    return p;
}

template <class C, class Getter, class Setter>
PropertyInfo Boolean(std::string name, Getter get, Setter set) {
    return detail::Make<C>(std::move(name), PropertyKind::Boolean, get, set, [](bool v) { return v; },
                           [](const PropertyValue& v) { return std::get<bool>(v); });
}

template <class C, class Getter, class Setter>
PropertyInfo String(std::string name, Getter get, Setter set) {
    PropertyInfo p = detail::Make<C>(std::move(name), PropertyKind::String, get, set,
                                     [](const ShortString& v) { return v.Str(); },
                                     [](const PropertyValue& v) { return ShortString(std::get<std::string>(v)); });
    p.stored = detail::NotEmpty<C>([get](const C& c) { return std::invoke(get, c).Str(); });
    return p;
}

template <class C, class Getter, class Setter>
PropertyInfo Enumeration(std::string name, std::vector<std::string> names, Getter get, Setter set) {
    PropertyInfo p = detail::MakeNumber<C>(std::move(name), PropertyKind::Enumeration, get, set);
    p.enum_names = std::move(names);
    return p;
}

// A set of `names` as a bit mask: bit i is names[i].
template <class C, class Getter, class Setter>
PropertyInfo Set(std::string name, std::vector<std::string> names, Getter get, Setter set) {
    PropertyInfo p = detail::MakeNumber<C>(std::move(name), PropertyKind::Set, get, set);
    p.enum_names = std::move(names);
    return p;
}

template <class C, class Getter, class Setter>
PropertyInfo StringList(std::string name, Getter get, Setter set) {
    using List = std::vector<std::string>;
    PropertyInfo p = detail::Make<C>(std::move(name), PropertyKind::StringList, get, set, [](const List& v) { return v; },
                                     [](const PropertyValue& v) { return std::get<List>(v); });
    p.stored = detail::NotEmpty<C>(get);
    return p;
}

// A reference to another component of the form, by name.
template <class C, class Getter, class Setter>
PropertyInfo Reference(std::string name, Getter get, Setter set) {
    PropertyInfo p = detail::Make<C>(std::move(name), PropertyKind::Reference, get, set,
                                     [](const std::string& v) { return v; },
                                     [](const PropertyValue& v) { return std::get<std::string>(v); });
    p.stored = detail::NotEmpty<C>(get);
    return p;
}

// Replaces a property's stored rule.
template <class C, class Pred>
PropertyInfo StoredWhen(PropertyInfo p, Pred pred) {
    p.stored = [pred](const TComponent& c) { return pred(static_cast<const C&>(c)); };
    return p;
}

}  // namespace props

// Defines StaticClass() for a class: its description, registered once.
// Use in one .cpp file:
//   const TClass& TVantor::StaticClass() {
//       static const TClass cls = MakeClass<TVantor>("TVantor", {...});
//       return cls;
//   }
template <class C>
TClass MakeClass(std::string name, std::vector<PropertyInfo> properties) {
    using Base = typename C::Base;
    return TClass(std::move(name), &Base::StaticClass(),
                  [](TComponent* owner) -> TComponent* { return new C(owner); },
                  std::move(properties));
}
