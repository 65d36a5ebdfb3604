/*
 * Gives line icons a prepared painter and grid coordinates built on glyphPoint and glyphUnit;
 * callers run beginLineGlyph, draw, then call restore() to balance its save.
 */
#include "ui/glyph_grid.h"

#include "ui/glyphs.h"

#include <QPainter>

namespace lumo {

qreal beginLineGlyph(QPainter &painter, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal u = glyphUnit(box);
    painter.setPen(QPen(color, 2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    return u;
}

QRectF glyphRect(const QRectF &box, qreal x1, qreal y1, qreal x2, qreal y2)
{
    return {glyphPoint(box, x1, y1), glyphPoint(box, x2, y2)};
}

void paintScreenOnStand(QPainter &painter, const QRectF &box)
{
    const qreal u = glyphUnit(box);
    painter.drawRoundedRect(glyphRect(box, 3, 4, 21, 16), 2 * u, 2 * u);
    // Starts at y 16, the screen's lower edge, so the strokes join.
    painter.drawLine(glyphPoint(box, 12, 16), glyphPoint(box, 12, 20));
    painter.drawLine(glyphPoint(box, 8, 20), glyphPoint(box, 16, 20));
}

} // namespace lumo
