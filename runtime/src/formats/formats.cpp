// SPDX-License-Identifier: MIT
#include "formats/formats.h"

#include <array>

#include "formats/def/def_parser.h"
#include "formats/fann/fann_parser.h"
#include "formats/onnx/onnx_reader.h"
#include "io/text_scanner.h"

namespace korvid2::detail {

// Choosing a parser starts here: FormatOf offers a file's first bytes to the table's entries in
// order and returns the first that recognises them, whose parse then reads the file. The text
// formats compare only FirstWord's result.
std::span<const FileFormat> KnownFormats() {
    // Static storage keeps the returned span, and the pointers FormatOf takes from it, valid after
    // the call.
    static constexpr std::array kFormats{
        FileFormat{"Korvid 2 definition (.def)", [](std::string_view head) { return IsDefFirstWord(FirstWord(head)); },
                   &ParseDef},
        FileFormat{"FANN saved network (.net)", [](std::string_view head) { return IsFannFirstWord(FirstWord(head)); },
                   [](TextSource& source) { return ParseFann(source); }},
        FileFormat{"ONNX model (.onnx)", &IsOnnxHead, [](TextSource& source) { return ParseOnnx(source); }},
    };
    return kFormats;
}

std::string_view FirstWord(std::string_view head) {
    if (head.starts_with(kByteOrderMark)) head.remove_prefix(kByteOrderMark.size());
    std::size_t end = 0;
    while (end < head.size() && !EndsWord(head[end])) ++end;
    // A view into head, so it must not outlive those bytes; empty if head is empty or starts with
    // a word-ending character.
    return head.substr(0, end);
}

const FileFormat* FormatOf(std::string_view head) {
    for (const FileFormat& format : KnownFormats()) {
        if (format.recognises(head)) return &format;
    }
    return nullptr;
}

}  // namespace korvid2::detail
