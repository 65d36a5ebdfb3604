#pragma once

#include "ui/theme.h"

#include <QColor>

namespace lumo {

// The colours and sizes of the viewer workspace: its chips and toolbar, the connect and settings
// dialogs. The workspace is dark whatever the theme.
struct WorkspaceStyle {
    QColor tabAccent = QColor(0xFF, 0x98, 0x1F); // the selected tab's outline, its focus line, sending a file
    QColor recordAction = QColor(0xFF, 0x5A, 0x36);
    QColor accent = paletteFor(ThemeMode::dark).secondary;
    QColor barIcon = paletteFor(ThemeMode::dark).panelTitle; // the top bar's back and help buttons
    QColor toolbarHoverBox = QColor(0xFF, 0xFF, 0xFF, 20); // faded in with the hover
    QColor title = paletteFor(ThemeMode::dark).panelTitle;
    QColor chip = QColor(0xFF, 0xFF, 0xFF, 14);
    QColor chipHover = QColor(0xFF, 0xFF, 0xFF, 24);
    QColor chipBorder = QColor(0xFF, 0xFF, 0xFF, 28);
    QColor chipSelectedTint = withAlpha(tabAccent, 40);
    QColor chipText = paletteFor(ThemeMode::dark).panelLabel;
    QColor chipTextSelected = paletteFor(ThemeMode::dark).panelTitle;
    QColor chipIcon = paletteFor(ThemeMode::dark).panelLabel;
    QColor connectTileEnd = QColor(0xFB, 0x92, 0x3C); // the connect dialog's icon tile runs from the accent to this
    QColor fieldBackground = QColor(0x1F, 0x1F, 0x23);
    QColor fieldBorder = QColor(0xFF, 0xFF, 0xFF, 36);
    QColor segmentTrough = QColor(0x27, 0x27, 0x2A);
    QColor sliderGroove = QColor(0x3F, 0x3F, 0x46);
    QColor knob = Qt::white; // of switches and sliders
    int headerHeight = 31;
    int topBarHeight = 44;
    int titlePixelSize = 17;
    qreal headerIconSize = 18;
    int startViewMaxWidth = 900;
    int helpCardWidth = 460;
};

[[nodiscard]] inline const WorkspaceStyle &workspaceStyle()
{
    static const WorkspaceStyle s;
    return s;
}

} // namespace lumo
