#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace lumo {

// Line icons of the shell's navigation and header, on the 24-unit grid of ui/glyphs.h. The home
// page's navigation icon is HomeGlyph::remoteDesktop.
enum class ShellGlyph {
    dashboard, // four tiles
    devices, // a laptop and a phone
    settings, // a gear
    login, // arrow into a door
    logout, // arrow out of a door
    menu, // three bars
    search, // magnifier
    lightMode, // sun: switch to light
    darkMode, // moon: switch to dark
    language, // globe
    notifications, // bell
    help, // question mark in a circle
    dropDown, // chevron down
};

void paintShellGlyph(QPainter &painter, ShellGlyph glyph, const QRectF &box, const QColor &color);

} // namespace lumo
