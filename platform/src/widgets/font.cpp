// SPDX-License-Identifier: MIT
#include "platform/font.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>

namespace {

constexpr std::uint32_t kSystemColorFlag = 0x80000000u;

// The pixel size whose line height is `cell_height` in this family.
int PixelSizeForCellHeight(QFont font, int cell_height) {
    constexpr int kProbe = 100;
    font.setPixelSize(kProbe);
    const int probe_height = QFontMetrics(font).height();
    if (probe_height <= 0) return cell_height;
    return std::max(1, (cell_height * kProbe + probe_height / 2) / probe_height);
}

}  // namespace

const std::vector<std::pair<std::string, std::int64_t>>& ColorNames() {
    static const std::vector<std::pair<std::string, std::int64_t>> names{
        {"clBlack", clBlack},
        {"clWindowText", clWindowText},
    };
    return names;
}

QColor ToQColor(TColor color) {
    const auto bits = static_cast<std::uint32_t>(color);
    if (bits & kSystemColorFlag) return QGuiApplication::palette().color(QPalette::WindowText);
    return QColor(static_cast<int>(bits & 0xFFu), static_cast<int>((bits >> 8) & 0xFFu),
                  static_cast<int>((bits >> 16) & 0xFFu));
}

QFont ToQFont(const TFont& font) {
    QFont qfont(QString::fromStdString(font.Name().Str()));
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
