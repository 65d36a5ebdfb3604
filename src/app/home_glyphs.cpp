#include "app/home_glyphs.h"

#include "core/glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace lumo {

namespace {

constexpr auto at = &glyphPoint;

QRectF between(const QRectF &box, qreal x1, qreal y1, qreal x2, qreal y2)
{
    return {at(box, x1, y1), at(box, x2, y2)};
}

void screenOnStand(QPainter &painter, const QRectF &box)
{
    const qreal u = glyphUnit(box);
    painter.drawRoundedRect(between(box, 3, 4, 21, 16), 2 * u, 2 * u);
    painter.drawLine(at(box, 12, 16), at(box, 12, 20));
    painter.drawLine(at(box, 8, 20), at(box, 16, 20));
}

} // namespace

void paintHomeGlyph(QPainter &painter, HomeGlyph glyph, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal u = glyphUnit(box);
    painter.setPen(QPen(color, 2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (glyph) {
    case HomeGlyph::remoteDesktop:
        screenOnStand(painter, box);
        painter.drawLine(at(box, 8, 10), at(box, 16, 10));
        painter.drawPolyline(QList<QPointF>{at(box, 10, 8), at(box, 8, 10), at(box, 10, 12)});
        painter.drawPolyline(QList<QPointF>{at(box, 14, 8), at(box, 16, 10), at(box, 14, 12)});
        break;
    case HomeGlyph::join:
        screenOnStand(painter, box);
        painter.drawLine(at(box, 7, 10), at(box, 15, 10));
        painter.drawPolyline(QList<QPointF>{at(box, 12, 7), at(box, 15, 10), at(box, 12, 13)});
        break;
    case HomeGlyph::account: {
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
