// SPDX-License-Identifier: MIT
// Network file selection: one full file name split into NetworkName and
// NetworkPath, with the backslash as the only separator.
#include <string_view>

#include "korvid2_unit.h"
#include "executable_name.h"

namespace {

constexpr char kSeparator = '\\';

}  // namespace

void TVantor::SetNetworkFile(ShortString full_name) {
    network_name_ = ExtractNetworkName(full_name);
    network_path_ = ExtractNetworkPath(full_name);
}

ShortString TVantor::ExtractNetworkName(const ShortString& full_name) const {
    ShowStatus("Path and filename is " + full_name + ".", mtInformation);
    const std::string_view text = full_name.Str();
    const std::size_t last = text.rfind(kSeparator);
    const ShortString name = last == std::string_view::npos ? full_name : ShortString(text.substr(last + 1));
    ShowStatus("Filename is " + name + ".", mtInformation);
    return name;
}

ShortString TVantor::ExtractNetworkPath(const ShortString& full_name) const {
    const std::string_view text = full_name.Str();
    std::size_t last = text.rfind(kSeparator);
    ShortString path;
    if (last != std::string_view::npos) {
        path = ShortString(text.substr(0, last));
    } else {
        // The executable's name is taken whole, however long; only the
        // directory, as a short string, is cut at 255 characters. A name without
        // any backslash has no directory to offer.
        const std::string executable = ExecutableDosName();
        last = executable.rfind(kSeparator);
        if (last != std::string::npos) path = ShortString(std::string_view(executable).substr(0, last));
    }
    ShowStatus("Path is " + path + "\\.", mtInformation);
    return path;
}
