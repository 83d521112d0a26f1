// SPDX-License-Identifier: MIT
// A form read from an embedded resource, shaped like the demo's, and a
// component whose published properties record how they are written.
#pragma once

#include <string>
#include <vector>

#include "platform/button.h"
#include "platform/combo_box.h"
#include "platform/edit.h"
#include "platform/form.h"
#include "platform/label.h"
#include "platform/panel.h"

class TTestForm : public TForm {
public:
    using Base = TForm;
    explicit TTestForm(TComponent* owner);
    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }

    TLabel* Heading = nullptr;
    TComboBox* Files = nullptr;
    TPanel* Panel1 = nullptr;
    TLabel* Caption1 = nullptr;
    TEdit* Edit1 = nullptr;
    TEdit* Edit2 = nullptr;
    TEdit* Edit3 = nullptr;
    TButton* RunButton = nullptr;
    TButton* CloseButton = nullptr;
    TEdit* Result = nullptr;

    // What the handlers saw.
    int activations = 0;
    int runs = 0;
    std::vector<std::string> events;  // "click:<text>", "change:<text>"

    void FormActivate(TComponent* sender);
    void RunButtonClick(TComponent* sender);
    void CloseButtonClick(TComponent* sender);
    void FilesChange(TComponent* sender);
    void FilesClick(TComponent* sender);
};

// Reads the embedded test form into a new form owned by `owner`; fails the
// test on an error.
TTestForm* LoadTestForm(TComponent* owner);

// A form with no fields, methods "Ping" and "Pong", to read resources into.
class TPlainForm : public TForm {
public:
    using Base = TForm;
    explicit TPlainForm(TComponent* owner);
    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }
    std::vector<std::string> calls;
    void Ping(TComponent*) { calls.push_back("Ping"); }
    void Pong(TComponent*) { calls.push_back("Pong"); }
};

enum TProbeMode : std::uint8_t { pmOne, pmTwo, pmThree };

// Records the order of the writes; Guarded refuses negative values with the
// platform's conversion error; Partner takes only another probe.
class TProbe : public TComponent {
public:
    using Base = TComponent;
    explicit TProbe(TComponent* owner) : TComponent(owner) {}
    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }

    std::vector<std::string> writes;
    std::int64_t count = 0;
    bool flag = false;
    ShortString text;
    TProbeMode mode = pmOne;
    std::vector<std::string> lines;
    std::int64_t styles = 0;
    std::int64_t color = 0;
    std::int64_t guarded = 0;
    TProbe* partner = nullptr;
    int loaded = 0;
    void Loaded() override { ++loaded; }
};
