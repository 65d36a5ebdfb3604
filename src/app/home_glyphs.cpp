/*
 * Draws each icon as strokes on a 24-unit grid laid over the target box. Points go through at()
 * and radii are multiplied by the unit length u, so an icon scales with its box.
 */
#include "app/home_glyphs.h"

#include "ui/glyph_grid.h"
#include "ui/glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace lumo {

namespace {

constexpr auto at = &glyphPoint;

} // namespace

void paintHomeGlyph(QPainter &painter, HomeGlyph glyph, const QRectF &box, const QColor &color)
{
    // This function has no save() of its own: the restore() at the end relies on the one from
    // beginLineGlyph(), so a case must break, not return.
    const qreal u = beginLineGlyph(painter, box, color);
    switch (glyph) {
    case HomeGlyph::remoteDesktop:
        paintScreenOnStand(painter, box);
        painter.drawLine(at(box, 8, 10), at(box, 16, 10));
        painter.drawPolyline(QList<QPointF>{at(box, 10, 8), at(box, 8, 10), at(box, 10, 12)});
        painter.drawPolyline(QList<QPointF>{at(box, 14, 8), at(box, 16, 10), at(box, 14, 12)});
        break;
    case HomeGlyph::join:
        paintScreenOnStand(painter, box);
        painter.drawLine(at(box, 7, 10), at(box, 15, 10));
        painter.drawPolyline(QList<QPointF>{at(box, 12, 7), at(box, 15, 10), at(box, 12, 13)});
        break;
    case HomeGlyph::account: {
        // The ring spans 2 to 22 on the grid. The shoulders end at (5.5, 19), about 9.6 units from
        // its centre, so they stay inside.
        painter.drawEllipse(at(box, 12, 12), 10 * u, 10 * u);
        painter.drawEllipse(at(box, 12, 10), 3.5 * u, 3.5 * u);
        QPainterPath shoulders;
        shoulders.moveTo(at(box, 5.5, 19));
        shoulders.cubicTo(at(box, 7, 15.5), at(box, 17, 15.5), at(box, 18.5, 19));
        painter.drawPath(shoulders);
        break;
    }
    case HomeGlyph::personAdd: {
        painter.drawEllipse(at(box, 9, 8), 4 * u, 4 * u);
        QPainterPath shoulders;
        shoulders.moveTo(at(box, 2, 20));
        shoulders.cubicTo(at(box, 2, 14), at(box, 16, 14), at(box, 16, 20));
        painter.drawPath(shoulders);
        painter.drawLine(at(box, 19, 8), at(box, 19, 14));
        painter.drawLine(at(box, 16, 11), at(box, 22, 11));
        break;
    }
    }
    painter.restore();
}

} // namespace lumo
