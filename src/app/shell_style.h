#pragma once

#include "ui/theme.h"

#include <QColor>

namespace lumo {

// The colours of the signed-in shell's rail, drawer and header that the app palette has no role for.
struct ShellStyle {
    QColor iconSelected; // a selected rail icon
    QColor iconIdle; // the other rail icons, the logout icon
    QColor railButtonBackground; // the logout square, a little lighter than the rail
    QColor headerTop; // the header's diagonal gradient
    QColor headerBottom;
    QColor headerLine; // its bottom line
    QColor searchFill;
    QColor searchOutline;
    QColor drawerIdleIcon;
    QColor drawerBandStart = QColor(0x1A, 0x1F, 0x2B); // the drawer's header band, dark in both modes
    QColor drawerBandEnd = QColor(0x0A, 0x0A, 0x0A);
    QColor logoutRed = QColor(0xFF, 0x52, 0x52);
    int selectedFillAlpha = 46; // the primary red at 18 %
    int selectedRingAlpha = 166; // at 65 %
    int logoTintAlpha = 46; // the logo's hover and press tint
    int drawerSelectedAlpha = 20; // at 8 %
};

[[nodiscard]] inline ShellStyle shellStyle(bool dark)
{
    ShellStyle s;
    if (dark) {
        s.iconSelected = Qt::white;
        s.iconIdle = QColor(0xFF, 0xFF, 0xFF, 179);
        s.railButtonBackground = QColor(0x1A, 0x1A, 0x1A);
        s.headerTop = QColor(0x12, 0x12, 0x14);
        s.headerBottom = QColor(0x0A, 0x0A, 0x0A);
        s.headerLine = QColor(0xFF, 0xFF, 0xFF, 26);
        s.searchFill = QColor(0x00, 0x00, 0x00, 90);
        s.searchOutline = QColor(0xFF, 0xFF, 0xFF, 40);
        s.drawerIdleIcon = QColor(0x9E, 0x9E, 0x9E);
    } else {
        s.iconSelected = QColor(0x1A, 0x1F, 0x2B);
        s.iconIdle = QColor(0x63, 0x70, 0x89);
        s.railButtonBackground = QColor(0xF1, 0xF3, 0xF7);
        s.headerTop = QColor(0xFF, 0xFF, 0xFF);
        s.headerBottom = QColor(0xF1, 0xF4, 0xF9);
        s.headerLine = QColor(0x00, 0x00, 0x00, 20);
        s.searchFill = QColor(0x1A, 0x1F, 0x2B, 14);
        s.searchOutline = QColor(0x00, 0x00, 0x00, 36);
        s.drawerIdleIcon = QColor(0x75, 0x75, 0x75);
    }
    return s;
}

} // namespace lumo
