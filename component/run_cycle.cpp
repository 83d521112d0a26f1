// SPDX-License-Identifier: MIT
// The run cycle: storing input samples, then open, fire and close of the
// network through the Korvid 2 runtime, each step reported by ShowStatus.
#include <algorithm>
#include <cstring>

#include "korvid2_unit.h"
#include "korvid2.h"

// The component keeps its own copies of the runtime's constants in
// korvid2_unit.h (which its users include without the runtime's header).
static_assert(NetNotOpen == KORVID2_NET_NOT_OPEN, "the runtime's \"no network\" number");
static_assert(TVantor::kSlots == KORVID2_SLOTS, "the runtime's block of inputs and outputs");
static_assert(TVantor::kNetFileCapacity <= KORVID2_MAX_NAME_BYTES, "the runtime takes every name the buffer holds");

void TVantor::SetInput(std::uint16_t index, double value) {
    if (!IndexAtMostTen(index)) {
        MessageDlg(ShortString("This component can only") + "\r\n" + " accept TEN inputs.", mtError);
        return;
    }
    if (index == 0) {
        MessageDlg("Input index must start at 1.", mtError);
        return;
    }
    inputs_[index - 1] = value;
}

bool TVantor::Execute() {
    bool fired = false;
    if (OpenNetwork()) {
        fired = FireNetwork();
    } else {
        ShowStatus("Network number " + IntToStr(*net_number_) + " not set.", mtError);
    }
    // The number CLOSENET receives; the cell reads NetNotOpen afterwards.
    const std::int16_t closing_number = *net_number_;
    if (CloseNetwork()) return fired;
    ShowStatus("Problem closing network number " + IntToStr(closing_number) + ".", mtWarning);
    return false;
}

bool TVantor::OpenNetwork() {
    CopyToNetFileBuffer(network_path_ + "\\" + network_name_);
    const std::int16_t result =
        OPENNET(net_file_buffer_.get(), net_number_.get(), num_inputs_.get(), num_outputs_.get());
    net_opened_ = result == 0;
    if (!net_opened_) {
        ShowStatus("OpenNet error code is " + IntToStr(result) + ".", mtWarning);
        ShowStatus("Problem opening network " + NetFileBufferText() + ".", mtWarning);
        ShowStatus("Check for pointer memory problems.", mtInformation);
    } else {
        ShowStatus("There are " + IntToStr(*num_inputs_) + " inputs.", mtInformation);
        ShowStatus("There are " + IntToStr(*num_outputs_) + " outputs.", mtInformation);
        ShowStatus("Network " + IntToStr(*net_number_) + " opened.", mtInformation);
    }
    return net_opened_;
}

bool TVantor::FireNetwork() {
    ShowStatus("Firing network no " + IntToStr(*net_number_) + ".", mtInformation);
    const std::int16_t result = FIRENET(net_number_.get(), inputs_.data(), outputs_.data());
    ShowStatus("FireNet function returned " + IntToStr(result) + ".", mtInformation);
    if (result == 0) return true;
    ShowStatus("Problem running network number " + IntToStr(*net_number_) + ".", mtInformation);
    return false;
}

bool TVantor::CloseNetwork() {
    if (*net_number_ == NetNotOpen) return true;
    const std::int16_t result = CLOSENET(net_number_.get());
    // Whatever the runtime says, the network counts as closed from now on.
    *net_number_ = NetNotOpen;
    return result == 0;
}

void TVantor::CopyToNetFileBuffer(const ShortString& full_name) {
    // A short string has at most kNetFileCapacity bytes, so it always fits;
    // the min keeps that true even if the two capacities ever part.
    const std::size_t length = std::min(full_name.Bytes(), kNetFileCapacity);
    std::memcpy(net_file_buffer_.get(), full_name.CStr(), length);
    net_file_buffer_[length] = '\0';
}

ShortString TVantor::NetFileBufferText() const {
    // The runtime may have written into the buffer; never read past its end.
    const char* begin = net_file_buffer_.get();
    const char* end = std::find(begin, begin + kNetFileCapacity, '\0');
    return ShortString(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}
