// SPDX-License-Identifier: MIT
// TVantor's construction, destruction, published properties and status box.
#include "korvid2_unit.h"

#include <cstring>
#include <string>

TVantor::TVantor(TComponent* owner) : TComponent(owner) {
    // Separate allocations whose addresses the runtime receives; they stay put
    // for the component's life. The counts start at 0 so that a runtime that
    // reports success without filling them is never read uninitialised.
    net_number_ = std::make_unique<std::int16_t>(NetNotOpen);
    num_inputs_ = std::make_unique<std::int16_t>(0);
    num_outputs_ = std::make_unique<std::int16_t>(0);

    net_file_buffer_ = std::make_unique<char[]>(kNetFileCapacity + 1);
    static_assert(std::char_traits<char>::length(kNetFilePlaceholder) <= kNetFileCapacity);
    std::strcpy(net_file_buffer_.get(), kNetFilePlaceholder);
}

TVantor::~TVantor() {
    // The buffer first, then the cells in the order they were made.
    net_file_buffer_.reset();
    net_number_.reset();
    num_inputs_.reset();
    num_outputs_.reset();
}

const TClass& TVantor::StaticClass() {
    static const TClass cls = MakeClass<TVantor>(
        "TVantor",
        {
            props::Integer<TVantor>("HelpContext", &TVantor::HelpContext, &TVantor::SetHelpContext,
                                                  INT16_MIN, INT16_MAX),
            props::String<TVantor>("NetworkPath", &TVantor::NetworkPath, &TVantor::SetNetworkPath),
            props::String<TVantor>("NetworkName", &TVantor::NetworkName, &TVantor::SetNetworkName),
            props::Boolean<TVantor>("ShowMessages", &TVantor::ShowMessages, &TVantor::SetShowMessages),
            props::Enumeration<TVantor>("SearchDefFiles", {"Closed", "Open"}, &TVantor::SearchDefFiles,
                                               &TVantor::SetSearchDefFiles),
        });
    return cls;
}

void TVantor::ShowStatus(const ShortString& text, TMsgDlgType dialog_type) const {
    if (!show_messages_) return;
    MessageDlg(text, dialog_type);
}
