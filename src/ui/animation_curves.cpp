/*
 * Builds single-segment Bézier easing curves for the UI and evaluates tweens that occupy a slice
 * of a longer animation.
 */
#include "ui/animation_curves.h"

#include <QPointF>

#include <algorithm>

namespace lumo {

namespace curves {

QEasingCurve cubicBezier(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

QEasingCurve easeOutCubic()
{
    return cubicBezier(0.215, 0.61, 0.355, 1);
}

QEasingCurve easeInCubic()
{
    return cubicBezier(0.55, 0.055, 0.675, 0.19);
}

QEasingCurve easeOut()
{
    return cubicBezier(0, 0, 0.58, 1);
}

QEasingCurve easeOutBack()
{
    return cubicBezier(0.175, 0.885, 0.32, 1.275);
}

} // namespace curves

qreal IntervalTween::valueAt(qreal progress) const
{
    // An empty or reversed interval becomes a jump at `begin`, which also keeps the division below
    // from dividing by zero.
    if (end <= begin) {
        return progress < begin ? from : to;
    }
    // With begin 0.2 and end 0.6, progress 0.4 gives 0.5.
    const qreal local = std::clamp((progress - begin) / (end - begin), qreal(0), qreal(1));
    return lerp(from, to, curve.valueForProgress(local));
}

} // namespace lumo
