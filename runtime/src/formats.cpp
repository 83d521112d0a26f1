#include "formats.h"

#include <array>

#include "def_parser.h"

namespace korvid2::detail {

std::span<const FileFormat> KnownFormats() {
    static constexpr std::array kFormats{
        FileFormat{"KORVID2-DEF 1", &IsDefFirstWord, &ParseDef},
    };
    return kFormats;
}

}  // namespace korvid2::detail
