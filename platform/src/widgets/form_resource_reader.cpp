// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <algorithm>

#include "platform/application.h"
#include "platform/control.h"
#include "platform/exceptions.h"
#include "platform/form.h"
#include "platform/form_resource.h"
#include "platform/resource_syntax.h"
#include "widgets/resource_quote.h"

namespace {

// A value of the wrong kind or out of range, or the converted value.
struct Conversion {
    // Set on success, with error left empty. When it is empty the conversion failed and error
    // holds the text for the user.
    std::optional<PropertyValue> value;
    std::string error;
};

Conversion Fail(std::string message) {
    return {std::nullopt, std::move(message)};
}

// A named value is valid as it stands; a number must lie in the range.
Conversion ConvertInteger(const PropertyInfo& info, const ResourceValue& value) {
    if (value.kind == ResourceValue::Kind::Identifier) {
        const auto it = std::ranges::find_if(info.named_values, [&](const auto& nv) { return SameIdentifier(nv.first, value.text); });
        if (it == info.named_values.end()) return Fail("unknown value " + Quoted(value.text) + " for " + info.name);
        return {PropertyValue(it->second), {}};
    }
    if (value.kind != ResourceValue::Kind::Integer) return Fail("a number expected for " + info.name);
    const std::int64_t number = value.integer;
    if (number < info.min || number > info.max) {
        return Fail("value " + std::to_string(number) + " out of range " + std::to_string(info.min) + ".." +
                    std::to_string(info.max) + " for " + info.name);
    }
    return {PropertyValue(number), {}};
}

// The position in enum_names is the stored value, so the second name gives 1. ConvertSet uses the
// same position as a bit number.
std::optional<std::int64_t> IndexOfName(const PropertyInfo& info, std::string_view name) {
    const auto it = std::ranges::find_if(info.enum_names, [&](const std::string& n) { return SameIdentifier(n, name); });
    if (it == info.enum_names.end()) return std::nullopt;
    return it - info.enum_names.begin();
}

Conversion ConvertSet(const PropertyInfo& info, const ResourceValue& value) {
    if (value.kind != ResourceValue::Kind::Set) return Fail("a set in [ ] expected for " + info.name);
    std::int64_t mask = 0;
    for (const std::string& element : value.items) {
        const auto index = IndexOfName(info, element);
        // Bit 62 is the highest one accepted, which keeps the sign bit of the 64-bit mask clear.
        if (!index || *index >= 63) return Fail("unknown element " + Quoted(element) + " for " + info.name);
        // The first and third elements give 1 | 4 = 5. Naming an element twice sets the same bit
        // again, and an empty set gives 0.
        mask |= std::int64_t{1} << *index;
    }
    return {PropertyValue(mask), {}};
}

Conversion Convert(const PropertyInfo& info, const ResourceValue& value) {
    using Kind = ResourceValue::Kind;
    switch (info.kind) {
        case PropertyKind::Integer: return ConvertInteger(info, value);
        case PropertyKind::Boolean:
            if (value.kind == Kind::Identifier && SameIdentifier(value.text, "True")) return {PropertyValue(true), {}};
            if (value.kind == Kind::Identifier && SameIdentifier(value.text, "False")) return {PropertyValue(false), {}};
            return Fail("True or False expected for " + info.name);
        case PropertyKind::String:
            if (value.kind != Kind::String) return Fail("a string expected for " + info.name);
            // Too long a text is refused here with its length in the message, before a write is
            // tried.
            if (!ShortString::Fits(value.text)) {
                return Fail("string of " + std::to_string(Utf8Characters(value.text)) + " characters for " + info.name +
                            ", at most 255 allowed");
            }
            return {PropertyValue(value.text), {}};
        case PropertyKind::Enumeration: {
            if (value.kind != Kind::Identifier) return Fail("a name expected for " + info.name);
            const auto index = IndexOfName(info, value.text);
            if (!index) return Fail("unknown value " + Quoted(value.text) + " for " + info.name);
            return {PropertyValue(*index), {}};
        }
        case PropertyKind::StringList:
            if (value.kind != Kind::StringList) return Fail("a list of strings in ( ) expected for " + info.name);
            return {PropertyValue(value.items), {}};
        case PropertyKind::Set: return ConvertSet(info, value);
        // Events and references are only checked for being a name and are passed on as text.
        // Whether the name exists is decided in AssignOne for events and in ResolveReferences for
        // references.
        case PropertyKind::Event:
        case PropertyKind::Reference:
            if (value.kind != Kind::Identifier) return Fail("a name expected for " + info.name);
            return {PropertyValue(value.text), {}};
    }
    return Fail("unsupported property " + info.name);
}

// Fills a root component from a parsed resource tree. Creating and assigning go down the tree in
// one pass; references and published fields wait until every component exists. The first error
// ends the work through a chain of false results and is kept in error_. The lists are never
// cleared, so an object serves for one Read.
class Reader {
public:
    explicit Reader(TComponent& root) : root_(root) {}

    std::optional<ResourceError> Read(const ResourceObject& top) {
        // The class must be the root's own by name; a resource for an ancestor or a descendant is
        // refused.
        if (!SameIdentifier(top.class_name, root_.ClassType().Name())) {
            return ResourceError{top.line, "the resource holds a " + top.class_name + ", not a " + root_.ClassType().Name()};
        }
        if (!top.name.empty()) root_.SetName(top.name);
        auto* root_control = dynamic_cast<TControl*>(&root_);
        // Loading is switched on before the first property is written, so that code testing
        // Loading(), such as TForm::VisibleChanged and TLabel::AdjustBounds, holds back while the
        // properties arrive one by one.
        if (root_control) SetControlLoading(*root_control, true);
        // The order matters: references need all components to be created, and fields are looked
        // up by component name. After an error the root stays partly filled and no Loaded call is
        // made.
        if (!Assign(root_, top) || !ReadChildren(root_, top) || !ResolveReferences() || !BindFields()) {
            return error_;
        }
        // Components are told in the order of their creation, parents before their children, and
        // the root comes last. A form therefore builds its tab chain and shows itself after its
        // controls have had their own Loaded call.
        for (TComponent* c : created_) c->Loaded();
        root_.Loaded();
        if (root_control) SetControlLoading(*root_control, false);
        return std::nullopt;
    }

private:
    // A reference put off until the whole tree is read, because its target may stand further down
    // in the text. The line is kept so that a late error still points to the property.
    struct Reference {
        TComponent* component;
        const PropertyInfo* info;
        std::string target;
        int line;
    };

    // Always returns false, so that a caller can record the error and fail in one statement.
    bool Error(int line, std::string message) {
        error_ = ResourceError{line, std::move(message)};
        return false;
    }

    bool ReadChildren(TComponent& parent, const ResourceObject& object) {
        for (const ResourceObject& child : object.children) {
            TComponent* component = Create(parent, child);
            // An object's own properties are assigned before its children are created, and each
            // child is finished with its whole subtree before the next one starts.
            if (!component || !Assign(*component, child) || !ReadChildren(*component, child)) return false;
        }
        return true;
    }

    TComponent* Create(TComponent& parent, const ResourceObject& object) {
        const TClass* cls = FindClass(object.class_name);
        if (!cls) {
            Error(object.line, "class " + Quoted(object.class_name) + " not found (not registered)");
            return nullptr;
        }
        // Names must be unique across the whole resource, not just within one parent, since the
        // root owns every component and finds it by name. The root's own name is taken as well.
        // Objects without a name are not compared.
        if (!object.name.empty() && (root_.FindComponent(object.name) || SameIdentifier(root_.Name(), object.name))) {
            Error(object.line, "a component named " + Quoted(object.name) + " already exists");
            return nullptr;
        }
        auto* parent_control = dynamic_cast<TWinControl*>(&parent);
        // A root that is not a control itself may still list controls directly below it; they are
        // created without a parent.
        const bool parent_is_plain_root = &parent == &root_ && !dynamic_cast<TControl*>(&root_);
        const bool is_control = cls->InheritsFrom(TControl::StaticClass());
        // Qt aborts the program when a widget is created without a QApplication, so this is
        // reported as an error first. The cast also refuses a plain QCoreApplication.
        if (is_control && !qobject_cast<QApplication*>(QCoreApplication::instance())) {
            Error(object.line, "the control " + Quoted(object.name) + " needs a running QApplication");
            return nullptr;
        }
        if (is_control && !parent_control && !parent_is_plain_root) {
            Error(object.line, Quoted(parent.Name()) + " (" + parent.ClassType().Name() + ") cannot hold the control " +
                                   Quoted(object.name));
            return nullptr;
        }
        // The owner is the root at every depth, which lets root_.FindComponent reach nested
        // components. The place in the tree is expressed only by SetParent below.
        TComponent* component = cls->Create(&root_);
        if (!component) {
            Error(object.line, "class " + Quoted(object.class_name) + " cannot be created");
            return nullptr;
        }
        created_.push_back(component);
        component->SetName(object.name);
        if (auto* control = dynamic_cast<TControl*>(component)) {
            // Comes before SetParent and the property writes, so that the new control is already
            // loading when they reach it.
            SetControlLoading(*control, true);
            if (parent_control) control->SetParent(parent_control);
        }
        return component;
    }

    bool Assign(TComponent& component, const ResourceObject& object) {
        for (const ResourceProperty& property : object.properties) {
            if (!AssignOne(component, property)) return false;
        }
        return true;
    }

    bool AssignOne(TComponent& component, const ResourceProperty& property) {
        const PropertyInfo* info = component.ClassType().FindProperty(property.name);
        if (!info) return AssignDesignPosition(component, property);
        if (!info->write) return Error(property.line, "property " + info->name + " is read-only");
        Conversion conversion = Convert(*info, property.value);
        if (!conversion.value) return Error(property.line, conversion.error);
        if (info->kind == PropertyKind::Reference) {
            // Nothing is written yet, so a property later in the text is assigned before this one;
            // ResolveReferences does the write.
            references_.push_back({&component, info, std::get<std::string>(*conversion.value), property.line});
            return true;
        }
        // The search climbs from the component through its owners. As the root owns each created
        // component, it reaches the root's methods when the root is a form; with no form among the
        // owners, every event name is an error.
        if (info->kind == PropertyKind::Event && !FindPublishedMethod(component, std::get<std::string>(*conversion.value))) {
            return Error(property.line, "method " + Quoted(std::get<std::string>(*conversion.value)) + " not found in " +
                                            root_.ClassType().Name());
        }
        return Write(component, *info, *conversion.value, property.line);
    }

    // The design-time position of a component that is not a control.
    bool AssignDesignPosition(TComponent& component, const ResourceProperty& property) {
        const bool left = SameIdentifier(property.name, "Left");
        const bool top = SameIdentifier(property.name, "Top");
        // Only Left and Top of a component that is not a control are accepted here. Any other name
        // that the class table lacks is an error, so a misspelt property stops the reading.
        if ((!left && !top) || dynamic_cast<TControl*>(&component)) {
            return Error(property.line, "unknown property " + Quoted(property.name) + " of " + component.ClassType().Name());
        }
        if (property.value.kind != ResourceValue::Kind::Integer) return Error(property.line, "a number expected for " + property.name);
        if (left) component.SetDesignLeft(property.value.integer);
        if (top) component.SetDesignTop(property.value.integer);
        return true;
    }

    // A write operation may raise the platform's errors; they are reported,
    // never passed on.
    bool Write(TComponent& component, const PropertyInfo& info, const PropertyValue& value, int line) {
        try {
            info.write(component, value);
            return true;
        } catch (const Exception& e) {
            return Error(line, info.name + ": " + e.Message().Str());
        } catch (const std::exception& e) {
            return Error(line, info.name + ": " + e.what());
        } catch (...) {
            return Error(line, info.name + ": unexpected error");
        }
    }

    bool ResolveReferences() {
        for (const Reference& ref : references_) {
            if (!root_.FindComponent(ref.target)) {
                return Error(ref.line, ref.info->name + " names " + Quoted(ref.target) + ", which is not on " + root_.Name());
            }
            // Success of the write does not prove that the target was accepted, so the name is
            // read back. If ActiveControl names a label, which is no TWinControl, the form stores
            // null, the name reads as empty and the comparison below reports the error.
            if (!Write(*ref.component, *ref.info, PropertyValue(ref.target), ref.line)) return false;
            // A component of the wrong kind is refused by the write.
            if (!SameIdentifier(std::get<std::string>(ref.info->read(*ref.component)), ref.target)) {
                return Error(ref.line, Quoted(ref.target) + " cannot be the " + ref.info->name);
            }
        }
        return true;
    }

    bool BindFields() {
        auto* form = dynamic_cast<TForm*>(&root_);
        if (!form) return true;
        const std::vector<std::string> unbound = form->BindFields();
        if (unbound.empty()) return true;
        std::string names;
        for (const std::string& name : unbound) names += (names.empty() ? "" : ", ") + name;
        return Error(0, "published fields without a component of their name and class: " + names);
    }

    TComponent& root_;
    std::vector<TComponent*> created_;
    std::vector<Reference> references_;
    std::optional<ResourceError> error_;
};

// The leading colon makes this a path into the resources that Qt embeds in the program, not a
// directory on disk.
constexpr const char* kFormsDirectory = ":/vantor/forms";

}  // namespace

std::optional<ResourceError> ReadComponentResource(std::string_view text, TComponent& root) {
    // Must come before the Reader runs, since Create looks classes up by name and reports an
    // unregistered one as an error.
    RegisterPlatformClasses();
    const ParsedResource parsed = ParseResource(text);
    if (parsed.error) return parsed.error;
    // The root is dereferenced without a test of its own; the error check above has to stay ahead
    // of it.
    return Reader(root).Read(*parsed.root);
}

// Forms are matched by the class of their top object, not by file name, so files are read and
// parsed one after another until one fits. A file that cannot be opened or yields no root is
// passed over. If two files hold the same class, the first one the iterator meets is used.
std::optional<std::string> FindFormResource(std::string_view class_name) {
    QDirIterator it(kFormsDirectory, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        std::string text = file.readAll().toStdString();
        const ParsedResource parsed = ParseResource(text);
        if (parsed.root && SameIdentifier(parsed.root->class_name, class_name)) return text;
    }
    return std::nullopt;
}

// The class name comes from the object's run-time class, so a derived form looks for its own
// resource and not for that of its base.
std::optional<ResourceError> ReadFormResource(TComponent& root) {
    const std::string& class_name = root.ClassType().Name();
    const std::optional<std::string> text = FindFormResource(class_name);
    if (!text) return ResourceError{0, "no form resource of class " + class_name + " is embedded"};
    return ReadComponentResource(*text, root);
}
