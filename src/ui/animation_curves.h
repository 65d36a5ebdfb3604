#pragma once

#include <QEasingCurve>

namespace lumo {

// The curves the UI animates with, each a cubic Bézier from (0, 0) to (1, 1) through two control
// points, as the designs name them.
namespace curves {

[[nodiscard]] QEasingCurve cubicBezier(qreal x1, qreal y1, qreal x2, qreal y2);

[[nodiscard]] QEasingCurve easeOutCubic(); // 0.215, 0.61, 0.355, 1
[[nodiscard]] QEasingCurve easeInCubic(); // 0.55, 0.055, 0.675, 0.19
[[nodiscard]] QEasingCurve easeOut(); // 0, 0, 0.58, 1
[[nodiscard]] QEasingCurve easeOutBack(); // 0.175, 0.885, 0.32, 1.275 (overshoots past 1)

} // namespace curves

// One animated value that runs over part [begin, end] of a controller's 0..1 progress, with a curve:
// before `begin` it sits at `from`, after `end` at `to`.
struct IntervalTween {
    qreal from = 0;
    qreal to = 1;
    qreal begin = 0;
    qreal end = 1;
    QEasingCurve curve = QEasingCurve(QEasingCurve::Linear);

    [[nodiscard]] qreal valueAt(qreal progress) const;
};

[[nodiscard]] inline qreal lerp(qreal from, qreal to, qreal t)
{
    return from + (to - from) * t;
}

} // namespace lumo
