// SPDX-License-Identifier: MIT
// How the form resource reader's errors show a name, a word or a character:
// in single quotes, 'Colour'. What it quotes comes from the resource's
// identifiers and symbols, which hold no control characters.
#pragma once

#include <string>
#include <string_view>

inline std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}
