// SPDX-License-Identifier: MIT
#include "platform/component.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace {

// Lowers byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values, which a plain char can hold.
std::string FoldCase(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

// Class names are identifiers and, like them, match regardless of case.
class ClassRegistry {
public:
    // Built on first use, so a class may be registered during static initialisation whatever order
    // the source files are initialised in.
    static ClassRegistry& Instance() {
        static ClassRegistry registry;
        return registry;
    }

    // Registering the same class object again succeeds. A different class whose name differs at
    // most in case is refused with false.
    bool Add(const TClass& cls) {
        std::lock_guard lock(mutex_);
        return AddLocked(cls);
    }

    const TClass* Find(std::string_view name) {
        std::lock_guard lock(mutex_);
        const auto it = classes_.find(FoldCase(name));
        return it == classes_.end() ? nullptr : it->second;
    }

private:
    // The root class is present from the start, so FindClass finds it before any call to
    // RegisterClass.
    ClassRegistry() { AddLocked(TComponent::StaticClass()); }

    // Ancestors first, so that a registered class can always find its base.
    bool AddLocked(const TClass& cls) {
        // Recurses to the root before adding anything. If an ancestor's name is taken by another
        // class, the descendants are not added, but ancestors above the clash stay registered. The
        // recursion is why the caller takes the lock: std::mutex cannot be locked twice by one
        // thread.
        if (cls.Parent() && !AddLocked(*cls.Parent())) return false;
        // The map keeps the address only, so a class must outlive its registration. An existing
        // entry is left as it is.
        const auto [it, inserted] = classes_.emplace(FoldCase(cls.Name()), &cls);
        return inserted || it->second == &cls;
    }

    std::mutex mutex_;
    std::map<std::string, const TClass*, std::less<>> classes_;
};

}  // namespace

bool SameIdentifier(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

TClass::TClass(std::string name, const TClass* parent, Constructor create, std::vector<PropertyInfo> properties)
    : name_(std::move(name)), parent_(parent), create_(std::move(create)), properties_(std::move(properties)) {}

TComponent* TClass::Create(TComponent* owner) const {
    return create_ ? create_(owner) : nullptr;
}

// Searches from the class itself towards the root, so a property declared in a derived class hides
// one of the same name in its base. The result points into the class's own list.
const PropertyInfo* TClass::FindProperty(std::string_view name) const {
    for (const TClass* cls = this; cls; cls = cls->parent_) {
        for (const PropertyInfo& p : cls->properties_) {
            if (SameIdentifier(p.name, name)) return &p;
        }
    }
    return nullptr;
}

// Compares addresses, not names, and a class counts as inheriting from itself.
bool TClass::InheritsFrom(const TClass& other) const {
    for (const TClass* cls = this; cls; cls = cls->parent_) {
        if (cls == &other) return true;
    }
    return false;
}

bool RegisterClass(const TClass& cls) {
    return ClassRegistry::Instance().Add(cls);
}

const TClass* FindClass(std::string_view name) {
    return ClassRegistry::Instance().Find(name);
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) owner_->InsertComponent(this);
}

// Owned components must come from new, since they are deleted here, the last inserted first. The
// loop ends only because each child's destructor calls RemoveComponent on this owner.
TComponent::~TComponent() {
    // Each owned component removes itself from components_ as it goes.
    while (!components_.empty()) delete components_.back();
    if (owner_) owner_->RemoveComponent(this);
}

const TClass& TComponent::StaticClass() {
    static const TClass cls("TComponent", nullptr, [](TComponent* owner) { return new TComponent(owner); }, {});
    return cls;
}

TComponent* TComponent::FindComponent(std::string_view name) const {
    // Without this check an empty name would match the first unnamed component.
    if (name.empty()) return nullptr;
    const auto it = std::ranges::find_if(components_, [name](const TComponent* c) { return SameIdentifier(c->Name(), name); });
    return it == components_.end() ? nullptr : *it;
}

void TComponent::InsertComponent(TComponent* child) {
    components_.push_back(child);
}

void TComponent::RemoveComponent(TComponent* child) {
    const auto it = std::ranges::find(components_, child);
    if (it != components_.end()) components_.erase(it);
}
