// SPDX-License-Identifier: MIT
// The parser of the ".def" network definition format, version 1
// (docs/def-format.md).
#pragma once

#include <string_view>

#include "korvid2/reader.h"
#include "io/text_source.h"

namespace korvid2::detail {

inline constexpr std::string_view kDefMagic = "KORVID2-DEF";

bool IsDefFirstWord(std::string_view first_word);
ReadResult ParseDef(TextSource& source);

}  // namespace korvid2::detail
