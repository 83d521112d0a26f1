// Colours and fonts as forms store them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/short_string.h"

class QColor;
class QFont;

// A colour: $00BBGGRR for a plain colour (red in the low byte), or a system
// colour: $80000000 plus the index of one of the system's display colours
// (clWindowText is $80000008), taken from the application's palette.
using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clWindow = static_cast<TColor>(0x80000005);
inline constexpr TColor clWindowText = static_cast<TColor>(0x80000008);
inline constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
inline constexpr TColor clHighlight = static_cast<TColor>(0x8000000D);
inline constexpr TColor clHighlightText = static_cast<TColor>(0x8000000E);
inline constexpr TColor clGrayText = static_cast<TColor>(0x80000011);
inline constexpr TColor clBtnText = static_cast<TColor>(0x80000012);

// The colour names form resources read and write ("clBlack" ...).
const std::vector<std::pair<std::string, std::int64_t>>& ColorNames();

// The Qt colour a TColor stands for (system colours from the palette).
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
