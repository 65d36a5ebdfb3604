/*
 * Draws icons as strokes and fills on a 24-unit grid scaled to the given box. paintGlyph has
 * beginLineGlyph save the painter and set the line pen, runs one case of the switch, then restores
 * the painter once at the end. Cases are therefore free to change pen and brush. glyphIcon renders
 * the same drawing into pixmaps for two pixel ratios.
 */
#include "ui/glyphs.h"

#include "ui/glyph_grid.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace lumo {

namespace {

constexpr auto at = &glyphPoint;
constexpr auto unit = &glyphUnit;

void circle(QPainter &p, const QRectF &box)
{
    const qreal u = unit(box);
    // Radius 9.5 plus half of the 2-unit pen reaches 10.5 units from the centre, which leaves 1.5
    // units free to the edge of the grid.
    p.drawEllipse(at(box, 12, 12), 9.5 * u, 9.5 * u);
}

} // namespace

// Glyphs are designed on a 24-unit grid.
QPointF glyphPoint(const QRectF &box, qreal x, qreal y)
{
    const qreal side = std::min(box.width(), box.height());
    // A box that isn't square uses its shorter side, centred: for 48 by 24 at the origin, the grid
    // starts at (12, 0) and grid point (12, 12) lands on (24, 12).
    const QPointF origin(box.center().x() - side / 2, box.center().y() - side / 2);
    return origin + QPointF(x * side / 24, y * side / 24);
}

qreal glyphUnit(const QRectF &box)
{
    return std::min(box.width(), box.height()) / 24;
}

void paintGlyph(QPainter &painter, Glyph glyph, const QRectF &box, const QColor &color)
{
    const qreal u = beginLineGlyph(painter, box, color);
    // A copy of the line pen, for the cases that need a thinner line but the same colour and round
    // ends.
    QPen pen = painter.pen();
    switch (glyph) {
    case Glyph::success: {
        circle(painter, box);
        QPainterPath check;
        check.moveTo(at(box, 7.5, 12.5));
        check.lineTo(at(box, 10.5, 15.5));
        check.lineTo(at(box, 16.5, 9));
        painter.drawPath(check);
        break;
    }
    case Glyph::error:
        circle(painter, box);
        painter.drawLine(at(box, 9, 9), at(box, 15, 15));
        painter.drawLine(at(box, 15, 9), at(box, 9, 15));
        break;
    case Glyph::warning: {
        QPainterPath triangle;
        triangle.moveTo(at(box, 12, 3));
        triangle.lineTo(at(box, 22, 20.5));
        triangle.lineTo(at(box, 2, 20.5));
        triangle.closeSubpath();
        painter.drawPath(triangle);
        painter.drawLine(at(box, 12, 9.5), at(box, 12, 14));
        // Only now, since the line above still needs the pen. With the pen left on, the dot's
        // radius would grow from 1.2 to 2.2 units.
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(at(box, 12, 17.3), 1.2 * u, 1.2 * u);
        break;
    }
    case Glyph::info:
        circle(painter, box);
        painter.drawLine(at(box, 12, 11), at(box, 12, 16.5));
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(at(box, 12, 7.8), 1.2 * u, 1.2 * u);
        break;
    case Glyph::question: {
        circle(painter, box);
        QPainterPath hook;
        hook.moveTo(at(box, 9.3, 9.5));
        // The control points at y 6.5 pull the curve up to y 7.25 at its top; the second curve
        // then leads back to the centre line, above the dot.
        hook.cubicTo(at(box, 9.3, 6.5), at(box, 14.7, 6.5), at(box, 14.7, 9.5));
        hook.cubicTo(at(box, 14.7, 11.5), at(box, 12, 11.7), at(box, 12, 14));
        painter.drawPath(hook);
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(at(box, 12, 17.3), 1.2 * u, 1.2 * u);
        break;
    }
    case Glyph::close:
        painter.drawLine(at(box, 6, 6), at(box, 18, 18));
        painter.drawLine(at(box, 18, 6), at(box, 6, 18));
        break;
    case Glyph::update: {
        QPainterPath arc;
        const QRectF ring(at(box, 4.5, 4.5), at(box, 19.5, 19.5));
        // Without this move the path would begin with a line from its origin to the start of the
        // arc.
        arc.arcMoveTo(ring, 60);
        // Qt counts degrees counter-clockwise from three o'clock, so the arc runs from 60 to 340
        // and leaves an 80-degree gap on the right for the arrow head.
        arc.arcTo(ring, 60, 280);
        painter.drawPath(arc);
        QPainterPath head;
        head.moveTo(at(box, 17.5, 2.8));
        head.lineTo(at(box, 18.3, 6.9));
        head.lineTo(at(box, 14.2, 7.6));
        painter.drawPath(head);
        break;
    }
    case Glyph::minimize:
        pen.setWidthF(1.2 * u);
        painter.setPen(pen);
        painter.drawLine(at(box, 7, 12), at(box, 17, 12));
        break;
    case Glyph::maximize:
        pen.setWidthF(1.2 * u);
        painter.setPen(pen);
        painter.drawRect(QRectF(at(box, 7, 7), at(box, 17, 17)));
        break;
    case Glyph::restore:
        pen.setWidthF(1.2 * u);
        painter.setPen(pen);
        painter.drawRect(QRectF(at(box, 7, 9), at(box, 15, 17)));
        // An open line that starts and ends on the edge of the front square, so the part hidden
        // behind it isn't drawn.
        painter.drawPolyline(
            QList<QPointF>{at(box, 9, 9), at(box, 9, 7), at(box, 17, 7), at(box, 17, 15), at(box, 15, 15)});
        break;
    case Glyph::chevronRight:
        painter.drawPolyline(QList<QPointF>{at(box, 9.5, 6), at(box, 15.5, 12), at(box, 9.5, 18)});
        break;
    case Glyph::stop:
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(at(box, 6, 6), at(box, 18, 18)), 2.5 * u, 2.5 * u);
        break;
    case Glyph::camera: {
        QPainterPath body;
        body.moveTo(at(box, 3, 8.5));
        body.lineTo(at(box, 7, 8.5));
        body.lineTo(at(box, 8.75, 6));
        body.lineTo(at(box, 15.25, 6));
        body.lineTo(at(box, 17, 8.5));
        body.lineTo(at(box, 21, 8.5));
        body.lineTo(at(box, 21, 18.5));
        body.lineTo(at(box, 3, 18.5));
        body.closeSubpath();
        painter.drawPath(body);
        // No brush has been set in this case, so both body and lens stay outlines.
        painter.drawEllipse(at(box, 12, 13), 3.5 * u, 3.5 * u);
        break;
    }
    }
    // Balances the save in beginLineGlyph. Every case must leave by break; a return would skip
    // this.
    painter.restore();
}

QIcon glyphIcon(Glyph glyph, const QColor &color, int size)
{
    QIcon icon;
    // Size 24 gives pixmaps of 24 and 48 pixels that both measure 24 units.
    for (const int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            paintGlyph(painter, glyph, QRectF(0, 0, pixmap.width(), pixmap.height()), color);
        }
        // Must follow the painting: with the ratio set earlier, the painter would scale the
        // pixel-sized box up again.
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace lumo
