// SPDX-License-Identifier: MIT
#include "test_form.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/form_resource.h"
#include "platform/font.h"

// Provides forms and a probe component for tests of form loading and published properties.
// TTestForm publishes its fields and handlers by name in its constructor, which must happen before
// LoadTestForm reads the form resource into it. Its handlers leave counters and log entries that
// tests can check. TPlainForm publishes two methods and no fields. TProbe describes its properties
// in its class, with setters that log every write.
TTestForm::TTestForm(TComponent* owner) : TForm(owner) {
    PublishField("Heading", Heading);
    PublishField("Files", Files);
    PublishField("Panel1", Panel1);
    PublishField("Caption1", Caption1);
    PublishField("Edit1", Edit1);
    PublishField("Edit2", Edit2);
    PublishField("Edit3", Edit3);
    PublishField("RunButton", RunButton);
    PublishField("CloseButton", CloseButton);
    PublishField("Result", Result);
    PublishMethod("FormActivate", &TTestForm::FormActivate);
    PublishMethod("RunButtonClick", &TTestForm::RunButtonClick);
    PublishMethod("CloseButtonClick", &TTestForm::CloseButtonClick);
    PublishMethod("FilesChange", &TTestForm::FilesChange);
    PublishMethod("FilesClick", &TTestForm::FilesClick);
}

const TClass& TTestForm::StaticClass() {
    // Built on the first call and shared by all later ones, so the reference returned stays valid.
    static const TClass cls = MakeClass<TTestForm>("TTestForm", {});
    return cls;
}

void TTestForm::FormActivate(TComponent*) {
    ++activations;
}

void TTestForm::RunButtonClick(TComponent*) {
    ++runs;
    // The counter has already gone up, so the first click shows "ran 1".
    Result->SetText(ShortString("ran " + std::to_string(runs)));
}

void TTestForm::CloseButtonClick(TComponent*) {
    Close();
}

void TTestForm::FilesChange(TComponent*) {
    // Shares one log with FilesClick, so the order in which the two events arrive can be read from
    // it.
    events.push_back("change:" + Files->Text().Str());
}

void TTestForm::FilesClick(TComponent*) {
    events.push_back("click:" + Files->Text().Str());
}

// The form is returned even when reading reports an error; the test is then marked as failed but
// goes on. The error text is evaluated only in that case.
TTestForm* LoadTestForm(TComponent* owner) {
    auto* form = new TTestForm(owner);
    const auto error = ReadFormResource(*form);
    EXPECT_FALSE(error) << error->Text();
    return form;
}

TPlainForm::TPlainForm(TComponent* owner) : TForm(owner) {
    PublishMethod("Ping", &TPlainForm::Ping);
    PublishMethod("Pong", &TPlainForm::Pong);
}

const TClass& TPlainForm::StaticClass() {
    static const TClass cls = MakeClass<TPlainForm>("TPlainForm", {});
    return cls;
}

namespace {

// Builds a property whose accessors call get and set on the probe. Both are captured by value
// because the accessors outlive this call. The casts are unchecked, so the component passed in
// must be a TProbe. The name is logged before set runs, so a write that set refuses by throwing is
// in the log too.
template <class Get, class Set>
PropertyInfo Recorded(std::string name, PropertyKind kind, Get get, Set set) {
    PropertyInfo p;
    p.name = name;
    p.kind = kind;
    p.read = [get](const TComponent& c) { return PropertyValue(get(static_cast<const TProbe&>(c))); };
    p.write = [set, name](TComponent& c, const PropertyValue& v) {
        auto& probe = static_cast<TProbe&>(c);
        probe.writes.push_back(name);
        set(probe, v);
    };
    return p;
}

}  // namespace

const TClass& TProbe::StaticClass() {
    static const TClass cls = [] {
        using K = PropertyKind;
        // std::get throws if the value holds another type than the one the property's kind calls
        // for.
        PropertyInfo count = Recorded("Count", K::Integer, [](const TProbe& p) { return p.count; },
                                      [](TProbe& p, const PropertyValue& v) { p.count = std::get<std::int64_t>(v); });
        // The limits are only part of the description. The setter does not check them and stores
        // whatever reaches it.
        count.min = -100;
        count.max = 100;
        PropertyInfo flag = Recorded("Flag", K::Boolean, [](const TProbe& p) { return p.flag; },
                                     [](TProbe& p, const PropertyValue& v) { p.flag = std::get<bool>(v); });
        PropertyInfo text = Recorded("Text", K::String, [](const TProbe& p) { return p.text.Str(); },
                                     [](TProbe& p, const PropertyValue& v) { p.text = std::get<std::string>(v); });
        // An empty text counts as not stored.
        text.stored = [](const TComponent& c) { return !static_cast<const TProbe&>(c).text.Empty(); };
        // Enumeration values travel as 64-bit integers; the names are listed separately in
        // enum_names.
        PropertyInfo mode = Recorded("Mode", K::Enumeration, [](const TProbe& p) { return std::int64_t{p.mode}; },
                                     [](TProbe& p, const PropertyValue& v) { p.mode = static_cast<TProbeMode>(std::get<std::int64_t>(v)); });
        mode.enum_names = {"pmOne", "pmTwo", "pmThree"};
        PropertyInfo lines = Recorded("Lines.Strings", K::StringList, [](const TProbe& p) { return p.lines; },
                                      [](TProbe& p, const PropertyValue& v) { p.lines = std::get<std::vector<std::string>>(v); });
        PropertyInfo styles = Recorded("Styles", K::Set, [](const TProbe& p) { return p.styles; },
                                       [](TProbe& p, const PropertyValue& v) { p.styles = std::get<std::int64_t>(v); });
        styles.enum_names = {"stA", "stB", "stC"};
        PropertyInfo color = Recorded("Color", K::Integer, [](const TProbe& p) { return p.color; },
                                      [](TProbe& p, const PropertyValue& v) { p.color = std::get<std::int64_t>(v); });
        color.named_values = ColorNames();
        PropertyInfo guarded = Recorded("Guarded", K::Integer, [](const TProbe& p) { return p.guarded; },
                                        [](TProbe& p, const PropertyValue& v) {
                                            // Thrown before the assignment, so the old value
                                            // stays. Writing -1 leaves guarded as it was but still
                                            // adds "Guarded" to writes.
                                            if (std::get<std::int64_t>(v) < 0) throw EConvertError("negative values are refused");
                                            p.guarded = std::get<std::int64_t>(v);
                                        });
        // A reference travels as the partner's name, empty when there is none.
        PropertyInfo partner = Recorded(
            "Partner", K::Reference, [](const TProbe& p) { return p.partner ? p.partner->Name() : std::string(); },
            [](TProbe& p, const PropertyValue& v) {
                // The name is looked up among the owner's components, so the partner must already
                // be there when this is written. Without an owner, or when the name is not found
                // or belongs to something other than a TProbe, the partner becomes null.
                p.partner = p.Owner() ? dynamic_cast<TProbe*>(p.Owner()->FindComponent(std::get<std::string>(v))) : nullptr;
            });
        partner.stored = [](const TComponent& c) { return static_cast<const TProbe&>(c).partner != nullptr; };
        return MakeClass<TProbe>("TProbe", {count, flag, text, mode, lines, styles, color, guarded, partner});
    }();
    return cls;
}
