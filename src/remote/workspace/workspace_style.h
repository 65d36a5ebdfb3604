#pragma once

#include <QColor>

namespace lumo {

// The colours and sizes of the viewer workspace and its chips.
struct WorkspaceStyle {
    QColor orange = QColor(0xFF, 0x98, 0x1F);
    QColor orangeRed = QColor(0xFF, 0x5A, 0x36);
    QColor accent = QColor(0xFA, 0x5F, 0x31);
    QColor white = Qt::white;
    QColor title = Qt::white;
    QColor chip = QColor(255, 255, 255, 14);
    QColor chipHover = QColor(255, 255, 255, 24);
    QColor chipBorder = QColor(255, 255, 255, 28);
    QColor chipSelectedTint = QColor(0xFF, 0x98, 0x1F, 40);
    QColor chipText = QColor(0xD4, 0xD4, 0xD8);
    QColor chipTextSelected = Qt::white;
    QColor chipIcon = QColor(0xD4, 0xD4, 0xD8);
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
