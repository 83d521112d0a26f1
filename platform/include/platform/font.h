// SPDX-License-Identifier: MIT
// Colours and fonts as forms store them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/short_string.h"

class QColor;
class QFont;

// A colour: $00BBGGRR for a plain colour (red in the low byte), or the
// system colour clWindowText ($80000008), the window text colour of the
// application's palette.
using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWindowText = static_cast<TColor>(0x80000008);
// The largest plain colour, white.
inline constexpr TColor kMaxPlainColor = 0xFFFFFF;

// The colour names form resources read and write: clBlack and clWindowText.
const std::vector<std::pair<std::string, std::int64_t>>& ColorNames();

// The Qt colour a TColor stands for. A system colour is the palette's
// window text colour, clWindowText being the only one.
QColor ToQColor(TColor color);

// Font styles, as a bit set; form resources write them as [fsBold, ...].
enum TFontStyle : std::uint8_t { fsBold = 1 << 0, fsItalic = 1 << 1, fsUnderline = 1 << 2, fsStrikeOut = 1 << 3 };
using TFontStyles = std::uint8_t;
inline const std::vector<std::string> kFontStyleNames{"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};

// A font by value. Height in pixels, the classic way: a negative height is
// the character height without internal leading (-11: characters 11 pixels
// high, which is Qt's pixel size), a positive one the whole cell height.
class TFont {
public:
    ShortString Name() const { return name_; }
    void SetName(const ShortString& name) { name_ = name; }
    int Height() const { return height_; }
    void SetHeight(int height) { height_ = height; }
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles style) { style_ = style; }
    TColor Color() const { return color_; }
    void SetColor(TColor color) { color_ = color; }

    friend bool operator==(const TFont&, const TFont&) = default;

private:
    ShortString name_ = "Arial";
    int height_ = -11;
    TFontStyles style_ = 0;
    TColor color_ = clWindowText;
};

// The Qt font for a TFont ("Arial" resolves through fontconfig, to
// Liberation Sans where it is installed).
QFont ToQFont(const TFont& font);
