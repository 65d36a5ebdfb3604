/*
 * Draws one shell icon at a time as strokes on a 24-unit grid stretched over the caller's box.
 * beginLineGlyph() prepares the painter and returns the length of one unit, the switch draws the
 * shape, and restore() gives the painter its earlier state back. Positions go through glyphPoint()
 * and glyphRect(), while radii are plain lengths and have to be multiplied by the unit.
 */
#include "app/shell_glyphs.h"

#include "ui/glyph_grid.h"
#include "ui/glyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace lumo {

namespace {

constexpr auto at = &glyphPoint;

// The frame is open on its left side, where the shaft at y = 12 passes, and both directions share
// it. Only the head moves: its tip is at x = 15, one unit inside the opening at 14, or at x = 3,
// the shaft's far end.
void paintDoorArrow(QPainter &painter, const QRectF &box, bool inwards)
{
    // The door frame on the right, the arrow pointing into it or out of it.
    painter.drawPolyline(QList<QPointF>{at(box, 14, 4), at(box, 20, 4), at(box, 20, 20), at(box, 14, 20)});
    painter.drawLine(at(box, 3, 12), at(box, 15, 12));
    if (inwards) {
        painter.drawPolyline(QList<QPointF>{at(box, 11, 8), at(box, 15, 12), at(box, 11, 16)});
    } else {
        painter.drawPolyline(QList<QPointF>{at(box, 7, 8), at(box, 3, 12), at(box, 7, 16)});
    }
}

} // namespace

void paintShellGlyph(QPainter &painter, ShellGlyph glyph, const QRectF &box, const QColor &color)
{
    const qreal u = beginLineGlyph(painter, box, color);
    switch (glyph) {
    case ShellGlyph::dashboard:
        // The four numbers are left, top, right and bottom, not a size: 13.5 + 21 would leave the
        // grid. Gaps between tiles are 3 units both ways, as from 10.5 to 13.5.
        painter.drawRoundedRect(glyphRect(box, 3, 3, 10.5, 12), 1.5 * u, 1.5 * u);
        painter.drawRoundedRect(glyphRect(box, 13.5, 3, 21, 8), 1.5 * u, 1.5 * u);
        painter.drawRoundedRect(glyphRect(box, 3, 15, 10.5, 21), 1.5 * u, 1.5 * u);
        painter.drawRoundedRect(glyphRect(box, 13.5, 11, 21, 21), 1.5 * u, 1.5 * u);
        break;
    case ShellGlyph::devices:
        painter.drawRoundedRect(glyphRect(box, 3, 5, 15, 14), 1.5 * u, 1.5 * u);
        painter.drawLine(at(box, 1.5, 17), at(box, 15, 17));
        painter.drawRoundedRect(glyphRect(box, 17, 8, 22.5, 19), 1.5 * u, 1.5 * u);
        break;
    case ShellGlyph::settings: {
        painter.drawEllipse(at(box, 12, 12), 3 * u, 3 * u);
        // Eight teeth around a ring.
        painter.drawEllipse(at(box, 12, 12), 6.5 * u, 6.5 * u);
        // Steps of 45 degrees; a tooth starts on the ring at 6.5, so i = 0 runs from (18.5, 12) to
        // (21, 12).
        for (int i = 0; i < 8; ++i) {
            const qreal angle = i * std::numbers::pi / 4;
            painter.drawLine(at(box, 12 + 6.5 * std::cos(angle), 12 + 6.5 * std::sin(angle)),
                             at(box, 12 + 9 * std::cos(angle), 12 + 9 * std::sin(angle)));
        }
        break;
    }
    case ShellGlyph::login:
        paintDoorArrow(painter, box, true);
        break;
    case ShellGlyph::logout:
        paintDoorArrow(painter, box, false);
        break;
    case ShellGlyph::menu:
        painter.drawLine(at(box, 4, 6), at(box, 20, 6));
        painter.drawLine(at(box, 4, 12), at(box, 20, 12));
        painter.drawLine(at(box, 4, 18), at(box, 20, 18));
        break;
    case ShellGlyph::search:
        painter.drawEllipse(at(box, 10.5, 10.5), 6.5 * u, 6.5 * u);
        painter.drawLine(at(box, 15.5, 15.5), at(box, 20.5, 20.5));
        break;
    case ShellGlyph::lightMode:
        painter.drawEllipse(at(box, 12, 12), 4 * u, 4 * u);
        // Rays start 3 units off the disc (7 against 4); without this gap the sun would look like
        // the gear.
        for (int i = 0; i < 8; ++i) {
            const qreal angle = i * std::numbers::pi / 4;
            painter.drawLine(at(box, 12 + 7 * std::cos(angle), 12 + 7 * std::sin(angle)),
                             at(box, 12 + 9.5 * std::cos(angle), 12 + 9.5 * std::sin(angle)));
        }
        break;
    case ShellGlyph::darkMode: {
        QPainterPath moon;
        moon.moveTo(at(box, 15, 3.5));
        moon.cubicTo(at(box, 6, 3), at(box, 2, 14), at(box, 8, 19));
        moon.cubicTo(at(box, 13, 23), at(box, 19.5, 20), at(box, 21, 15));
        moon.cubicTo(at(box, 14, 17), at(box, 9.5, 9.5), at(box, 15, 3.5));
        painter.drawPath(moon);
        break;
    }
    case ShellGlyph::language:
        painter.drawEllipse(at(box, 12, 12), 9 * u, 9 * u);
        painter.drawEllipse(at(box, 12, 12), 4 * u, 9 * u);
        painter.drawLine(at(box, 3, 12), at(box, 21, 12));
        break;
    case ShellGlyph::notifications: {
        QPainterPath bell;
        bell.moveTo(at(box, 5, 17));
        bell.lineTo(at(box, 6.5, 15));
        bell.lineTo(at(box, 6.5, 10.5));
        bell.cubicTo(at(box, 6.5, 3.5), at(box, 17.5, 3.5), at(box, 17.5, 10.5));
        bell.lineTo(at(box, 17.5, 15));
        bell.lineTo(at(box, 19, 17));
        // Draws the bell's lower edge, from (19, 17) back to (5, 17).
        bell.closeSubpath();
        painter.drawPath(bell);
        painter.drawLine(at(box, 10, 20.5), at(box, 14, 20.5));
        break;
    }
    case ShellGlyph::help:
        // paintGlyph() gets the painter in the caller's state, and the return keeps the restore()
        // at the end from running a second time.
        painter.restore();
        paintGlyph(painter, Glyph::question, box, color);
        return;
    case ShellGlyph::dropDown:
        painter.drawPolyline(QList<QPointF>{at(box, 6, 9), at(box, 12, 15), at(box, 18, 9)});
        break;
    }
    painter.restore();
}

} // namespace lumo
