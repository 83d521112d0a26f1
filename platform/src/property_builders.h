// Builders for published properties described by lambdas over the class,
// for properties that have no plain getter and setter pair.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/component.h"

namespace props {

// Common base of the builders below. It wraps get and set in functions that take a plain
// TComponent and cast it to C without a check, so the property may only be used on a C or a class
// derived from it. The two callables are copied into the lambdas, and what they capture must
// outlive the property.
template <class C, class Get, class Set>
PropertyInfo Make(std::string name, PropertyKind kind, Get get, Set set) {
    PropertyInfo p;
    p.name = std::move(name);
    p.kind = kind;
    p.read = [get](const TComponent& c) { return PropertyValue(get(static_cast<const C&>(c))); };
    p.write = [set](TComponent& c, const PropertyValue& v) { set(static_cast<C&>(c), v); };
    return p;
}

// The cast to std::int64_t lets get return any integer type, while the value read always has the
// one alternative that the resource writer asks for. The range is only recorded in min and max;
// the write function passes on any number it gets.
template <class C, class Get, class Set>
PropertyInfo IntegerOf(std::string name, std::int64_t min, std::int64_t max, Get get, Set set) {
    PropertyInfo p = Make<C>(std::move(name), PropertyKind::Integer,
                             [get](const C& c) { return static_cast<std::int64_t>(get(c)); },
                             [set](C& c, const PropertyValue& v) { set(c, std::get<std::int64_t>(v)); });
    p.min = min;
    p.max = max;
    return p;
}

template <class C, class Get, class Set>
PropertyInfo BooleanOf(std::string name, Get get, Set set) {
    // Writing a value that holds another alternative throws from std::get, here as in the other
    // builders.
    return Make<C>(std::move(name), PropertyKind::Boolean, [get](const C& c) { return static_cast<bool>(get(c)); },
                   [set](C& c, const PropertyValue& v) { set(c, std::get<bool>(v)); });
}

// Stored only when not empty, as every string property.
template <class C, class Get, class Set>
PropertyInfo StringOf(std::string name, Get get, Set set) {
    PropertyInfo p = Make<C>(std::move(name), PropertyKind::String, [get](const C& c) { return get(c).Str(); },
                             [set](C& c, const PropertyValue& v) { set(c, ShortString(std::get<std::string>(v))); });
    // An empty string is left out of the resource, so reading the resource back does not call the
    // setter for it.
    p.stored = [get](const TComponent& c) { return !get(static_cast<const C&>(c)).Empty(); };
    return p;
}

// names[i] is the name of value i, so the names must follow the order of the enumeration without
// gaps: with {"A", "B"}, value 1 is written as B.
template <class C, class Get, class Set>
PropertyInfo EnumerationOf(std::string name, std::vector<std::string> names, Get get, Set set) {
    PropertyInfo p = Make<C>(std::move(name), PropertyKind::Enumeration,
                             [get](const C& c) { return static_cast<std::int64_t>(get(c)); },
                             [set](C& c, const PropertyValue& v) { set(c, std::get<std::int64_t>(v)); });
    p.enum_names = std::move(names);
    return p;
}

// The set travels as a bit mask in which bit i stands for names[i]. A mask of 6 therefore means
// the second and third names, without the first.
template <class C, class Get, class Set>
PropertyInfo SetOf(std::string name, std::vector<std::string> names, Get get, Set set) {
    PropertyInfo p = Make<C>(std::move(name), PropertyKind::Set,
                             [get](const C& c) { return static_cast<std::int64_t>(get(c)); },
                             [set](C& c, const PropertyValue& v) { set(c, std::get<std::int64_t>(v)); });
    p.enum_names = std::move(names);
    return p;
}

template <class C, class Get, class Set>
PropertyInfo StringListOf(std::string name, Get get, Set set) {
    // get is passed on unwrapped, so it must return the vector of strings itself.
    PropertyInfo p = Make<C>(std::move(name), PropertyKind::StringList, get,
                             [set](C& c, const PropertyValue& v) { set(c, std::get<std::vector<std::string>>(v)); });
    p.stored = [get](const TComponent& c) { return !get(static_cast<const C&>(c)).empty(); };
    return p;
}

// A reference to another component of the form, by name; stored when set.
template <class C, class Get, class Set>
PropertyInfo ReferenceOf(std::string name, Get get, Set set) {
    PropertyInfo p = Make<C>(std::move(name), PropertyKind::Reference, get,
                             [set](C& c, const PropertyValue& v) { set(c, std::get<std::string>(v)); });
    p.stored = [get](const TComponent& c) { return !get(static_cast<const C&>(c)).empty(); };
    return p;
}

// Replaces a property's stored rule.
template <class C, class Pred>
PropertyInfo StoredWhen(PropertyInfo p, Pred pred) {
    // Takes the property by value and changes nothing else, so it can wrap the result of any
    // builder. The old rule is dropped, not combined: around a StringOf property, pred alone
    // decides, even for an empty string.
    p.stored = [pred](const TComponent& c) { return pred(static_cast<const C&>(c)); };
    return p;
}

}  // namespace props
