#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace lumo {

// Line icons of the home page, on the same 24-unit grid as ui/glyphs.h. `remoteDesktop` is also
// the home page's icon in the shell's navigation.
enum class HomeGlyph {
    remoteDesktop, // screen on a stand with a two-way arrow
    join, // arrow entering a screen
    account, // head and shoulders in a circle
    personAdd, // head and shoulders with a plus
};

void paintHomeGlyph(QPainter &painter, HomeGlyph glyph, const QRectF &box, const QColor &color);

} // namespace lumo
