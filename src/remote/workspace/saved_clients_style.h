#pragma once

#include "remote/workspace/workspace_style.h"

#include <QColor>

namespace lumo {

// The colours and sizes of the start view's saved clients (dark, like the rest of the workspace).
struct SavedClientsStyle {
    QColor heading = paletteFor(ThemeMode::dark).panelTitle;
    QColor text = paletteFor(ThemeMode::dark).panelLabel;
    QColor muted = paletteFor(ThemeMode::dark).panelMutedText;
    QColor accent = workspaceStyle().tabAccent; // the hovered card's outline and glow, the device icon
    QColor favourite = QColor(0xFF, 0xC1, 0x07); // amber
    QColor notFavourite = QColor(0x9E, 0x9E, 0x9E);
    QColor remove = paletteFor(ThemeMode::dark).danger;
    QColor card = QColor(0xFF, 0xFF, 0xFF, 12);
    QColor cardBorder = QColor(0xFF, 0xFF, 0xFF, 30);
    QColor sheen = QColor(0xFF, 0xFF, 0xFF, 13); // white at 5 %
    QColor rowEven = QColor(0xFF, 0xFF, 0xFF, 10);
    QColor rowOdd = QColor(0xFF, 0xFF, 0xFF, 4);
    int cardWidth = 210;
    int spacing = 12; // between cards, across and down
    int cardRadius = 14;
    int codePixelSize = 20;
    qreal iconSize = 16;
    int sheenMs = 2200;
    int sheenFps = 12; // the band moves in this many steps a second: a faint band needs no more
    int hoverMs = 140;
};

[[nodiscard]] inline const SavedClientsStyle &savedClientsStyle()
{
    static const SavedClientsStyle s;
    return s;
}

} // namespace lumo
