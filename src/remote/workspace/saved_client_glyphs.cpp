/*
 * Paints the icons for the saved clients' buttons as vector strokes with coordinates on a shared
 * glyph grid, which glyphPoint() and glyphRect() map into the target box. One dispatcher sets up
 * the pen, draws the requested shape itself or through a helper, and restores the painter. The
 * helpers set no pen and restore nothing, so they rely on being called between those two steps.
 */
#include "remote/workspace/saved_client_glyphs.h"

#include "ui/glyph_grid.h"
#include "ui/glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

namespace lumo {

namespace {

void paintStar(QPainter &painter, const QRectF &box)
{
    // Ten points, 36 degrees apart, alternate between outer radius 9.5 and inner radius 4.2. Point
    // 0 is the top tip at (12, 3.1); point 5 is the notch opposite it at (12, 16.8). The centre is
    // at 12.6 because the lower tips reach less far down than the top one reaches up.
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 == 0 ? 9.5 : 4.2;
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        star << glyphPoint(box, 12 + radius * std::cos(angle), 12.6 + radius * std::sin(angle));
    }
    painter.drawPolygon(star);
}

void paintBin(QPainter &painter, const QRectF &box)
{
    painter.drawLine(glyphPoint(box, 4, 6), glyphPoint(box, 20, 6));
    painter.drawLine(glyphPoint(box, 9, 6), glyphPoint(box, 10, 3));
    painter.drawLine(glyphPoint(box, 10, 3), glyphPoint(box, 14, 3));
    painter.drawLine(glyphPoint(box, 14, 3), glyphPoint(box, 15, 6));
    QPolygonF can;
    can << glyphPoint(box, 6, 6) << glyphPoint(box, 7, 21) << glyphPoint(box, 17, 21) << glyphPoint(box, 18, 6);
    painter.drawPolyline(can);
    painter.drawLine(glyphPoint(box, 10, 10), glyphPoint(box, 10, 17));
    painter.drawLine(glyphPoint(box, 14, 10), glyphPoint(box, 14, 17));
}

void paintConnect(QPainter &painter, const QRectF &box)
{
    QPolygonF door;
    door << glyphPoint(box, 14, 3) << glyphPoint(box, 20, 3) << glyphPoint(box, 20, 21) << glyphPoint(box, 14, 21);
    painter.drawPolyline(door);
    painter.drawLine(glyphPoint(box, 3, 12), glyphPoint(box, 15, 12));
    painter.drawLine(glyphPoint(box, 11, 8), glyphPoint(box, 15, 12));
    painter.drawLine(glyphPoint(box, 11, 16), glyphPoint(box, 15, 12));
}

} // namespace

void paintSavedClientGlyph(QPainter &painter, ToolbarGlyph glyph, const QRectF &box, const QColor &color)
{
    // Pairs with the restore() at the end, so a case must leave by break; a return would leak the
    // pen and brush into the caller's painting.
    beginLineGlyph(painter, box, color);
    switch (glyph) {
    case ToolbarGlyph::favorite:
        // The star is filled as well as outlined; restore() drops this brush again.
        painter.setBrush(color);
        paintStar(painter, box);
        break;
    case ToolbarGlyph::remove:
        paintBin(painter, box);
        break;
    case ToolbarGlyph::connect:
        paintConnect(painter, box);
        break;
    case ToolbarGlyph::cardsView:
        painter.drawRoundedRect(glyphRect(box, 4, 4, 11, 11), 1.5, 1.5);
        painter.drawRoundedRect(glyphRect(box, 13, 4, 20, 11), 1.5, 1.5);
        painter.drawRoundedRect(glyphRect(box, 4, 13, 11, 20), 1.5, 1.5);
        painter.drawRoundedRect(glyphRect(box, 13, 13, 20, 20), 1.5, 1.5);
        break;
    case ToolbarGlyph::rowsView:
        for (const qreal y : {6.0, 12.0, 18.0}) {
            painter.drawLine(glyphPoint(box, 4, y), glyphPoint(box, 20, y));
        }
        break;
    default:
        break;
    }
    painter.restore();
}

} // namespace lumo
