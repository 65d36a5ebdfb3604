#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace lumo {

// Helpers for icon sets drawn outside ui/glyphs.cpp on its 24-unit grid (glyphPoint, glyphUnit).

// Saves the painter and readies it for a line icon in `color`: antialiased, a round pen two units
// wide, no brush. Returns the size of one unit; restore the painter when done.
qreal beginLineGlyph(QPainter &painter, const QRectF &box, const QColor &color);

// The rectangle between two points of the grid.
[[nodiscard]] QRectF glyphRect(const QRectF &box, qreal x1, qreal y1, qreal x2, qreal y2);

// A screen on a stand, in the painter's pen.
void paintScreenOnStand(QPainter &painter, const QRectF &box);

} // namespace lumo
