#pragma once

#include <QColor>

namespace lumo {

// The colours of the window chrome, the splash, the start-up error screen and the home cards' shadow:
// none of them follows the theme.
struct AppStyle {
    QColor windowBackground = Qt::black; // behind the content until it paints
    // The title bar's gradient, top to bottom, and the hairline along its bottom edge.
    QColor titleBarTop = QColor(0xC9, 0x34, 0x34);
    QColor titleBarMiddle = QColor(0x9E, 0x21, 0x21);
    QColor titleBarBottom = QColor(0x6F, 0x17, 0x17);
    QColor titleBarEdge = QColor(0xFF, 0xFF, 0xFF, 56);
    QColor titleBarShadow = QColor(0x00, 0x00, 0x00, 70); // over the content's top, fading out downwards
    QColor title = QColor(0xF8, 0xF9, 0xFB);
    QColor titleShadow = QColor(0x00, 0x00, 0x00, 64);
    QColor logoShade = QColor(0x00, 0x00, 0x00, 46); // the rounded square behind the logo
    QColor captionGlyph = Qt::white; // caption and update buttons' glyphs and label
    QColor captionHover = QColor(0xFF, 0xFF, 0xFF, 26);
    QColor captionPressed = QColor(0xFF, 0xFF, 0xFF, 15);
    QColor closeHover = QColor(0xC4, 0x2B, 0x1C);
    QColor updateHover = QColor(0xFF, 0xFF, 0xFF, 31);
    QColor updatePressed = QColor(0xFF, 0xFF, 0xFF, 20);
    // The splash: a gradient from its top-left corner to its bottom-right one, the glow around the logo.
    QColor splashStart = QColor(0x08, 0x0A, 0x11);
    QColor splashMiddle = QColor(0x0D, 0x11, 0x1C);
    QColor splashEnd = QColor(0x11, 0x19, 0x2A);
    QColor splashGlow = QColor(0x4F, 0x7B, 0xFF);
    // The sheen over the logo, from its top-left corner to its bottom-right one, clear in the middle.
    QColor splashSheenStart = QColor(0xFF, 0xFF, 0xFF, 102);
    QColor splashSheenEnd = QColor(0xFF, 0xFF, 0xFF, 51);
    QColor splashTitle = Qt::white;
    QColor splashSubtitle = QColor(0xB6, 0xC4, 0xEA);
    QColor startupErrorBackground = QColor(0x0B, 0x0B, 0x0F);
    QColor startupErrorTitle = Qt::white;
    QColor startupErrorText = QColor(0xFF, 0xFF, 0xFF, 179);
    QColor homeCardShadowLayer = QColor(0x00, 0x00, 0x00, 3); // one of the layers that make the soft shadow
};

[[nodiscard]] inline const AppStyle &appStyle()
{
    static const AppStyle s;
    return s;
}

} // namespace lumo
