// SPDX-License-Identifier: MIT
// Unit demounit: the demo's main form. Ten input boxes, a button that runs
// the network once on them and a box that shows its first output; a combo
// box above them names the network definition file.
#pragma once

#include "platform/button.h"
#include "platform/combo_box.h"
#include "platform/edit.h"
#include "platform/form.h"
#include "platform/label.h"
#include "platform/panel.h"

#include "korvid2_unit.h"

class TVantorDemoForm : public TForm {
public:
    using Base = TForm;
    explicit TVantorDemoForm(TComponent* owner);
    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }

    // Published fields, bound to the form resource's components of these
    // names; the form owns them.
    TPanel* Panel1 = nullptr;
    TEdit* Edit1 = nullptr;
    TEdit* Edit2 = nullptr;
    TEdit* Edit3 = nullptr;
    TEdit* Edit4 = nullptr;
    TEdit* Edit5 = nullptr;
    TEdit* Edit6 = nullptr;
    TEdit* Edit7 = nullptr;
    TEdit* Edit8 = nullptr;
    TEdit* Edit9 = nullptr;
    TEdit* Edit10 = nullptr;
    TButton* ExecuteButton = nullptr;
    TButton* CloseButton = nullptr;
    TEdit* Edit11 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label4 = nullptr;
    TVantor* VantorDemo = nullptr;
    TComboBox* ComboBox1 = nullptr;
    TLabel* Label5 = nullptr;

    // Published methods, the resource's event handlers. None looks at
    // the sender.
    void ExecuteButtonClick(TComponent* sender);
    void CloseButtonClick(TComponent* sender);
    void ComboBox1Change(TComponent* sender);
    void FormActivate(TComponent* sender);
};

// The main form, once the application has created it.
extern TVantorDemoForm* VantorDemoForm;
