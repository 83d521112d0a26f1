// SPDX-License-Identifier: MIT
// How the form resource reader's errors show a name, a word or a character:
// in single quotes, 'Colour'. What it quotes comes from the resource's
// identifiers and symbols, which hold no control characters.
#pragma once

#include <string>
#include <string_view>

// Appended piece by piece: GCC 12 takes "'" + std::string(...) for a copy
// that may overlap itself and warns (-Wrestrict) in optimised builds.
inline std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(1, '\'').append(text).append(1, '\'');
    return quoted;
}
