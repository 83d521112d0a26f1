// SPDX-License-Identifier: MIT
#include "demounit.h"

#include <array>
#include <cstdint>

#include "platform/convert.h"

TVantorDemoForm* VantorDemoForm = nullptr;

TVantorDemoForm::TVantorDemoForm(TComponent* owner) : TForm(owner) {
    // The form resource names the component's class; the platform's own
    // classes are registered by the application object.
    RegisterClass(TVantor::StaticClass());

    PublishField("Panel1", Panel1);
    PublishField("Edit1", Edit1);
    PublishField("Edit2", Edit2);
    PublishField("Edit3", Edit3);
    PublishField("Edit4", Edit4);
    PublishField("Edit5", Edit5);
    PublishField("Edit6", Edit6);
    PublishField("Edit7", Edit7);
    PublishField("Edit8", Edit8);
    PublishField("Edit9", Edit9);
    PublishField("Edit10", Edit10);
    PublishField("ExecuteButton", ExecuteButton);
    PublishField("CloseButton", CloseButton);
    PublishField("Edit11", Edit11);
    PublishField("Label1", Label1);
    PublishField("Label2", Label2);
    PublishField("Label3", Label3);
    PublishField("Label4", Label4);
    PublishField("VantorDemo", VantorDemo);
    PublishField("ComboBox1", ComboBox1);
    PublishField("Label5", Label5);

    PublishMethod("ExecuteButtonClick", &TVantorDemoForm::ExecuteButtonClick);
    PublishMethod("CloseButtonClick", &TVantorDemoForm::CloseButtonClick);
    PublishMethod("ComboBox1Change", &TVantorDemoForm::ComboBox1Change);
    PublishMethod("FormActivate", &TVantorDemoForm::FormActivate);
}

const TClass& TVantorDemoForm::StaticClass() {
    static const TClass cls = MakeClass<TVantorDemoForm>("TVantorDemoForm", {});
    return cls;
}

void TVantorDemoForm::ExecuteButtonClick(TComponent* /*sender*/) {
    const std::array<TEdit*, 10> samples{Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10};
    for (std::uint16_t k = 1; k <= samples.size(); ++k) {
        // A box that holds no number, or one beyond the double range, raises
        // here; the platform's event dispatch shows the error box, and the
        // samples stored so far stay stored.
        const double sample = ExtendedToDouble(StrToFloat(samples[k - 1]->Text()));
        VantorDemo->SetInput(k, sample);
    }
    if (VantorDemo->Execute()) {
        Edit11->SetText(FloatToStr(VantorDemo->FirstOutput()));
    } else {
        Edit11->SetText("Could not execute!");
    }
}

void TVantorDemoForm::CloseButtonClick(TComponent* /*sender*/) {
    Close();
}

void TVantorDemoForm::ComboBox1Change(TComponent* sender) {
    VantorDemo->SetNetworkFile(ComboBox1->Text());
    // After the split, so that the label shows the new name.
    FormActivate(sender);
}

void TVantorDemoForm::FormActivate(TComponent* /*sender*/) {
    Label5->SetCaption(VantorDemo->NetworkPath() + "\\" + VantorDemo->NetworkName());
}
