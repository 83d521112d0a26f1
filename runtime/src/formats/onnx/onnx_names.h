// SPDX-License-Identifier: MIT
// The names of a network's inputs and outputs in an ONNX file: ONNX names
// one tensor, so they are kept in the model's metadata, one name a line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvid2::detail {

inline constexpr std::string_view kOnnxInputNamesKey = "korvid2.input_names";
inline constexpr std::string_view kOnnxOutputNamesKey = "korvid2.output_names";

// Names never hold control characters, so a line feed parts them.
inline std::string JoinOnnxNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += '\n';
        text += name;
    }
    return text;
}

inline std::vector<std::string> SplitOnnxNames(std::string_view text) {
    std::vector<std::string> names;
    for (;;) {
        const std::size_t end = text.find('\n');
        names.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) return names;
        text.remove_prefix(end + 1);
    }
}

}  // namespace korvid2::detail
