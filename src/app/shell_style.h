#pragma once

#include "ui/theme.h"

#include <QColor>

namespace lumo {

// The colours of the signed-in shell's rail, drawer and header. Those the app palette has a role for
// are taken from it; the literals are the shell's own.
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
    QColor drawerBandStart; // the drawer's header band, dark in both modes
    QColor drawerBandEnd;
    QColor logoutRed = QColor(0xFF, 0x52, 0x52);
    int selectedFillAlpha = 46; // the primary red at 18 %
    int selectedRingAlpha = 166; // at 65 %
    int logoTintAlpha = 46; // the logo's hover and press tint
    int drawerSelectedAlpha = 20; // at 8 %
};

[[nodiscard]] inline ShellStyle shellStyle(bool dark)
{
    const AppPalette p = paletteFor(dark ? ThemeMode::dark : ThemeMode::light);
    const AppPalette darkPalette = dark ? p : paletteFor(ThemeMode::dark);
    ShellStyle s;
    s.iconSelected = p.popupText;
    s.headerLine = withAlpha(p.onSurface, dark ? 26 : 20);
    s.searchOutline = withAlpha(p.onSurface, dark ? 40 : 36);
    s.drawerBandStart = darkPalette.popupBackground;
    s.drawerBandEnd = darkPalette.scaffold;
    if (dark) {
        s.iconIdle = withAlpha(p.popupText, 179);
        s.railButtonBackground = QColor(0x1A, 0x1A, 0x1A);
        s.headerTop = QColor(0x12, 0x12, 0x14);
        s.headerBottom = p.scaffold;
        s.searchFill = withAlpha(p.scrim, 90);
        s.drawerIdleIcon = QColor(0x9E, 0x9E, 0x9E);
    } else {
        s.iconIdle = QColor(0x63, 0x70, 0x89);
        s.railButtonBackground = QColor(0xF1, 0xF3, 0xF7);
        s.headerTop = p.surface;
        s.headerBottom = QColor(0xF1, 0xF4, 0xF9);
        s.searchFill = withAlpha(p.popupText, 14);
        s.drawerIdleIcon = QColor(0x75, 0x75, 0x75);
    }
    return s;
}

} // namespace lumo
