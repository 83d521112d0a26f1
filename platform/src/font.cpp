/*
 * Turns the program's own colour and font values into Qt's. ToQColor sorts a TColor by its top
 * bit: with the bit set, the low byte picks a colour from the application's palette; without it,
 * the three low bytes are the colour itself. ToQFont carries over name, size and styles, and asks
 * Qt's font metrics for help when the size is given as a line height. ColorNames pairs colour
 * names with their values for code that offers colours by name.
 */
#include "platform/font.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>

namespace {

constexpr std::uint32_t kSystemColorFlag = 0x80000000u;

// The palette colour standing for a system colour index.
QColor SystemColor(std::uint32_t index) {
    // Read afresh on each call, so a colour converted after a palette change follows the new one.
    const QPalette palette = QGuiApplication::palette();
    switch (index) {
        case 5: return palette.color(QPalette::Base);             // window background
        case 8: return palette.color(QPalette::WindowText);       // window text
        case 13: return palette.color(QPalette::Highlight);
        case 14: return palette.color(QPalette::HighlightedText);
        case 15: return palette.color(QPalette::Button);           // button face
        case 17: return palette.color(QPalette::Disabled, QPalette::Text);  // grey text
        case 18: return palette.color(QPalette::ButtonText);
        default: return palette.color(QPalette::WindowText);
    }
}

// The pixel size whose line height is `cell_height` in this family.
int PixelSizeForCellHeight(QFont font, int cell_height) {
    constexpr int kProbe = 100;
    font.setPixelSize(kProbe);
    const int probe_height = QFontMetrics(font).height();
    if (probe_height <= 0) return cell_height;
    // Scales linearly from the probe and rounds to nearest: for a cell of 16 and a probe height of
    // 117, (1600 + 58) / 117 gives 14.
    return std::max(1, (cell_height * kProbe + probe_height / 2) / probe_height);
}

}  // namespace

const std::vector<std::pair<std::string, std::int64_t>>& ColorNames() {
    static const std::vector<std::pair<std::string, std::int64_t>> names{
        {"clBlack", clBlack},         {"clMaroon", clMaroon},
        {"clGreen", clGreen},         {"clOlive", clOlive},
        {"clNavy", clNavy},           {"clPurple", clPurple},
        {"clTeal", clTeal},           {"clGray", clGray},
        {"clSilver", clSilver},       {"clRed", clRed},
        {"clLime", clLime},           {"clYellow", clYellow},
        {"clBlue", clBlue},           {"clFuchsia", clFuchsia},
        {"clAqua", clAqua},           {"clWhite", clWhite},
        {"clWindow", clWindow},       {"clWindowText", clWindowText},
        {"clBtnFace", clBtnFace},     {"clBtnText", clBtnText},
        {"clHighlight", clHighlight}, {"clHighlightText", clHighlightText},
        {"clGrayText", clGrayText},
    };
    return names;
}

QColor ToQColor(TColor color) {
    const auto bits = static_cast<std::uint32_t>(color);
    if (bits & kSystemColorFlag) return SystemColor(bits & 0xFFu);
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(static_cast<int>(bits & 0xFFu), static_cast<int>((bits >> 8) & 0xFFu),
                  static_cast<int>((bits >> 16) & 0xFFu));
}

QFont ToQFont(const TFont& font) {
    QFont qfont(QString::fromStdString(font.Name().Str()));
    // A negative height is the pixel size itself (-13 gives 13), a positive one a whole line's
    // height; zero leaves Qt's default size.
    if (font.Height() < 0) {
        qfont.setPixelSize(-font.Height());
    } else if (font.Height() > 0) {
        qfont.setPixelSize(PixelSizeForCellHeight(qfont, font.Height()));
    }
    qfont.setBold(font.Style() & fsBold);
    qfont.setItalic(font.Style() & fsItalic);
    qfont.setUnderline(font.Style() & fsUnderline);
    qfont.setStrikeOut(font.Style() & fsStrikeOut);
    // Whole-pixel glyph advances, as the classic screen fonts had: with
    // fractional ones the stored label widths are too narrow for their text.
    qfont.setHintingPreference(QFont::PreferFullHinting);
    return qfont;
}
