#pragma once

#include <QColor>

namespace lumo {

// The colours that only the host page, its picker and its consent dialog use; the shared ones are
// palette roles. The host page is dark whatever the theme.
struct HostStyle {
    QColor card = QColor(0x18, 0x18, 0x1B);
    QColor cardBorder = QColor(0xFF, 0xFF, 0xFF, 24);
    QColor actionDisabled = QColor(0x6B, 0x6B, 0x73);
    QColor iconButtonHover = QColor(0xFF, 0xFF, 0xFF, 20);
    QColor field = QColor(0xFF, 0xFF, 0xFF, 8); // the credential fields: session code and password
    QColor fieldHover = QColor(0xFF, 0xFF, 0xFF, 16);
    QColor fieldBorder = QColor(0xFF, 0xFF, 0xFF, 28);
    QColor statusChip = QColor(0xFF, 0xFF, 0xFF, 10);
    QColor statusIdle = QColor(0x9C, 0xA3, 0xAF); // the status chip's outline and icon, neither live nor failed
    QColor pickerTile = QColor(0xFF, 0xFF, 0xFF, 14);
    QColor pickerHover = QColor(0xFF, 0xFF, 0xFF, 26); // a hovered tile, chip or icon button in the picker
    QColor plainPressed = QColor(0xFF, 0xFF, 0xFF, 16); // the consent dialog's plain answer while pressed
};

[[nodiscard]] inline const HostStyle &hostStyle()
{
    static const HostStyle s;
    return s;
}

} // namespace lumo
