#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace lumo {

// The app's own line icons, drawn as vectors so they are crisp at any scale and need no icon theme
// (none exists on a bare Windows install or offscreen).
enum class Glyph {
    success, // check mark in a circle
    error, // cross in a circle
    warning, // exclamation mark in a triangle
    info, // "i" in a circle
    question, // question mark in a circle
    close, // plain cross
    update, // circular arrow
    minimize,
    maximize,
    restore,
    chevronRight,
    stop, // rounded square
    camera, // camera body with a lens
};

// Paints the glyph centred in `box` (square) with the given colour.
void paintGlyph(QPainter &painter, Glyph glyph, const QRectF &box, const QColor &color);
// A point on the 24-unit design grid of the square centred in `box`, and the size of one unit: for
// icon sets drawn elsewhere on the same grid.
[[nodiscard]] QPointF glyphPoint(const QRectF &box, qreal x, qreal y);
[[nodiscard]] qreal glyphUnit(const QRectF &box);
// The glyph as an icon (rendered for 1x and 2x), for standard widgets.
[[nodiscard]] QIcon glyphIcon(Glyph glyph, const QColor &color, int size = 24);

} // namespace lumo
