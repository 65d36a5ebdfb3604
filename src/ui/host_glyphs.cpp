/*
 * Draws one icon per call by stroking or filling shapes given in grid units, which `at` and
 * `between` map into the target box and `u` turns into lengths. paintHostGlyph sets up the pen
 * once through beginLineGlyph, runs one switch case and restores the painter at the end. Some
 * cases hand the same painter, box and colour to a shared glyph routine instead of drawing here.
 */
#include "ui/host_glyphs.h"

#include "ui/glyph_grid.h"
#include "ui/glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace lumo {

namespace {

constexpr auto at = &glyphPoint;
constexpr auto between = &glyphRect;

// A filled dot of `dotRadius` units in a ring; leaves the pen off.
void dotInRing(QPainter &painter, const QRectF &box, const QColor &color, qreal dotRadius)
{
    const qreal u = glyphUnit(box);
    // The ring must come first, with the pen and brush the caller left. After the two setters
    // below, this ellipse would be a borderless solid disc of radius 9 that swallows the dot.
    painter.drawEllipse(at(box, 12, 12), 9 * u, 9 * u);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(at(box, 12, 12), dotRadius * u, dotRadius * u);
}

} // namespace

void paintHostGlyph(QPainter &painter, HostGlyph glyph, const QRectF &box, const QColor &color)
{
    // The restore() after the switch needs a matching save, and nothing here makes one, so this
    // call has to.
    const qreal u = beginLineGlyph(painter, box, color);
    switch (glyph) {
    case HostGlyph::back:
        painter.drawLine(at(box, 19, 12), at(box, 5, 12));
        painter.drawPolyline(QList<QPointF>{at(box, 11, 6), at(box, 5, 12), at(box, 11, 18)});
        break;
    case HostGlyph::help:
        paintGlyph(painter, Glyph::question, box, color);
        break;
    case HostGlyph::monitor:
        paintScreenOnStand(painter, box);
        break;
    case HostGlyph::key:
        painter.drawEllipse(at(box, 8, 15), 4 * u, 4 * u);
        // The shaft starts on the ring: (10.8, 12.2) lies 2.8 right and 2.8 up from the centre (8,
        // 15), about 3.96 units away against a radius of 4. Both teeth start on the shaft too,
        // since each point of it has x + y = 23, as do (17, 6) and (14.5, 8.5).
        painter.drawLine(at(box, 10.8, 12.2), at(box, 20, 3));
        painter.drawLine(at(box, 17, 6), at(box, 20, 9));
        painter.drawLine(at(box, 14.5, 8.5), at(box, 16.5, 10.5));
        break;
    case HostGlyph::refresh:
        paintGlyph(painter, Glyph::update, box, color);
        break;
    case HostGlyph::copy:
        painter.drawRoundedRect(between(box, 8, 8, 20, 20), 2 * u, 2 * u);
        // The rear sheet is an open line that stops at 5, three units short of the front sheet's
        // edge at 8, so no stroke crosses the front sheet.
        painter.drawPolyline(
            QList<QPointF>{at(box, 16, 5), at(box, 16, 4), at(box, 4, 4), at(box, 4, 16), at(box, 5, 16)});
        break;
    case HostGlyph::eye:
    case HostGlyph::eyeOff: {
        QPainterPath lid;
        lid.moveTo(at(box, 2, 12));
        // A quadratic curve reaches only halfway to its control point: from y = 12 towards 2 it
        // peaks at 7, and the lower one at 17. The iris, from 9 to 15, therefore fits between the
        // lids.
        lid.quadTo(at(box, 12, 2), at(box, 22, 12));
        lid.quadTo(at(box, 12, 22), at(box, 2, 12));
        painter.drawPath(lid);
        painter.drawEllipse(at(box, 12, 12), 3 * u, 3 * u);
        if (glyph == HostGlyph::eyeOff) {
            painter.drawLine(at(box, 4, 4), at(box, 20, 20));
        }
        break;
    }
    case HostGlyph::play: {
        QPainterPath triangle;
        triangle.moveTo(at(box, 7, 4.5));
        triangle.lineTo(at(box, 19, 12));
        triangle.lineTo(at(box, 7, 19.5));
        triangle.closeSubpath();
        painter.setBrush(color);
        painter.drawPath(triangle);
        break;
    }
    case HostGlyph::stop:
        paintGlyph(painter, Glyph::stop, box, color);
        break;
    case HostGlyph::record:
        dotInRing(painter, box, color, 4.5);
        break;
    case HostGlyph::fileUp:
        painter.drawPolygon(
            QList<QPointF>{at(box, 5, 3), at(box, 14, 3), at(box, 19, 8), at(box, 19, 21), at(box, 5, 21)});
        painter.drawLine(at(box, 12, 18), at(box, 12, 10));
        painter.drawPolyline(QList<QPointF>{at(box, 9, 13), at(box, 12, 10), at(box, 15, 13)});
        break;
    case HostGlyph::paste:
        painter.drawRoundedRect(between(box, 5, 5, 19, 21), 2 * u, 2 * u);
        painter.drawRoundedRect(between(box, 9, 3, 15, 7), 1 * u, 1 * u);
        painter.drawLine(at(box, 9, 12), at(box, 15, 12));
        painter.drawLine(at(box, 9, 16), at(box, 13, 16));
        break;
    case HostGlyph::status:
        dotInRing(painter, box, color, 3.5);
        break;
    }
    // Undoes the brush and pen changes made by the cases. Leave a case with break, not return, or
    // the caller's painter keeps them.
    painter.restore();
}

} // namespace lumo
