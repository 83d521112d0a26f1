// SPDX-License-Identifier: MIT
// Unit Korvid2: TVantor, the non-visual component that runs a trained
// network through the Korvid 2 runtime (OPENNET, FIRENET, CLOSENET).
//
// The component keeps the values that go to and come from the runtime, the
// three cells the runtime fills, and the directory and file name of the
// network definition file. Every execution opens the network, fires it once
// and closes it again; with ShowMessages True each step is reported in a
// modal message box.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/component.h"
#include "platform/dialogs.h"
#include "platform/short_string.h"

class TOpenDialog;

// The network-number cell holds this whenever no network is open.
inline constexpr std::int16_t NetNotOpen = -992;

// The type of SearchDefFiles; the enumerator names are also the texts under
// which the value is written in form resources.
enum class YesNo : std::uint8_t { Closed = 0, Open = 1 };

class TVantor : public TComponent {
public:
    using Base = TComponent;

    // Input and output slots handed to the runtime, numbered 1 to 101.
    static constexpr std::size_t kSlots = 101;
    // Highest input index SetInput accepts.
    static constexpr std::uint16_t kMaxInputIndex = 10;
    // Bytes the file-name buffer holds before its terminating zero: as many
    // as the composed name, a short string of 255 characters, can take in
    // UTF-8 (the runtime takes names of up to 4095 bytes).
    static constexpr std::size_t kNetFileCapacity = ShortString::kMaxBytes;
    // What the file-name buffer holds until the first open.
    static constexpr const char* kNetFilePlaceholder = "A:\\THEPATH\\WILLNOT\\PROBABLY\\BELONGER\\THANTHIS\\";

    explicit TVantor(TComponent* owner);
    ~TVantor() override;

    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }

    // Stores Value in input slot Index (1 to 10); any other index shows an
    // error box, whatever ShowMessages says, and stores nothing.
    void SetInput(std::uint16_t index, double value);
    // Opens, fires and closes the network; true only if all three succeeded.
    bool Execute();
    // Slot 1 of the outputs, as the last firing left it.
    double FirstOutput() const { return outputs_[0]; }
    // Splits a full file name into NetworkName (after the last backslash)
    // and NetworkPath (before it; the executable's directory when there is
    // no backslash).
    void SetNetworkFile(ShortString full_name);

    // Published properties.
    std::int16_t HelpContext() const { return help_context_; }
    void SetHelpContext(std::int16_t value) { help_context_ = value; }
    ShortString NetworkPath() const { return network_path_; }
    void SetNetworkPath(const ShortString& path) { network_path_ = path; }
    ShortString NetworkName() const { return network_name_; }
    void SetNetworkName(const ShortString& name) { network_name_ = name; }
    bool ShowMessages() const { return show_messages_; }
    void SetShowMessages(bool show) { show_messages_ = show; }
    YesNo SearchDefFiles() const { return search_def_files_; }
    // Open shows the definition-file browser; the property always ends up
    // Closed.
    void SetSearchDefFiles(YesNo value);

    // Read-only views of the state the runtime sees, for callers that check
    // what was handed over.
    std::span<const double, kSlots> Inputs() const { return inputs_; }
    std::span<const double, kSlots> Outputs() const { return outputs_; }
    const std::int16_t* NetNumber() const { return net_number_.get(); }
    const std::int16_t* NumInputs() const { return num_inputs_.get(); }
    const std::int16_t* NumOutputs() const { return num_outputs_.get(); }
    const char* NetFileBuffer() const { return net_file_buffer_.get(); }
    bool NetOpened() const { return net_opened_; }
    // True while the browser's dialog exists.
    bool BrowsingDefFiles() const { return browse_dialog_ != nullptr; }

private:
    void ShowStatus(const ShortString& text, TMsgDlgType dialog_type) const;

    bool IndexAtMostTen(std::uint16_t index) const { return index <= kMaxInputIndex; }
    bool OpenNetwork();
    bool FireNetwork();
    bool CloseNetwork();
    void CopyToNetFileBuffer(const ShortString& full_name);
    ShortString NetFileBufferText() const;

    ShortString ExtractNetworkName(const ShortString& full_name) const;
    ShortString ExtractNetworkPath(const ShortString& full_name) const;

    std::array<double, kSlots> inputs_{};
    std::array<double, kSlots> outputs_{};
    std::unique_ptr<std::int16_t> net_number_;
    std::unique_ptr<std::int16_t> num_inputs_;
    std::unique_ptr<std::int16_t> num_outputs_;
    std::int16_t help_context_ = 0;
    std::unique_ptr<char[]> net_file_buffer_;
    ShortString network_name_;
    ShortString network_path_;
    bool net_opened_ = false;
    bool show_messages_ = false;
    YesNo search_def_files_ = YesNo::Closed;
    // Owned through the component's ownership while the browser runs.
    TOpenDialog* browse_dialog_ = nullptr;
};
