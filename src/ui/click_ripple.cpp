/*
 * Draws a press splash whose size and opacity both come from one animation running from 0 to 1.
 * start() stores the press point and restarts the animation, and its ticks only ask the button to
 * repaint. The button's own painting then calls paint(), which reads the current progress and
 * draws nothing once the animation has stopped.
 */
#include "ui/click_ripple.h"

#include "ui/animation_curves.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace lumo {

namespace {

constexpr int kRippleMs = 450;
constexpr qreal kRippleStartAlpha = 0.28;

} // namespace

ClickRipple::ClickRipple(QWidget *button) : QObject(button), m_button(button), m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(kRippleMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(curves::easeOut());
    connect(m_animation, &QVariantAnimation::valueChanged, m_button, qOverload<>(&QWidget::update));
    // The animation is no longer running at this signal, so this repaint leaves the circle out.
    connect(m_animation, &QVariantAnimation::finished, m_button, qOverload<>(&QWidget::update));
}

void ClickRipple::start(QPointF centre)
{
    m_centre = centre;
    // start() does nothing on a running animation, so a second press needs the stop to begin
    // again.
    m_animation->stop();
    m_animation->start();
}

bool ClickRipple::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void ClickRipple::paint(QPainter &painter, const QPainterPath &shape, const QColor &colour) const
{
    if (!isRunning()) {
        return;
    }
    const qreal t = m_animation->currentValue().toReal();
    // Far enough to reach the farthest corner from the press point.
    const QRectF bounds = shape.boundingRect();
    // In a 100 by 40 shape pressed at (30, 20), the right corners are farthest: hypot(70, 20),
    // about 72.8.
    qreal reach = 0;
    for (const QPointF &corner : {bounds.topLeft(), bounds.topRight(), bounds.bottomLeft(), bounds.bottomRight()}) {
        reach = std::max(reach, std::hypot(corner.x() - m_centre.x(), corner.y() - m_centre.y()));
    }
    QColor fill = colour;
    // Halfway through, alpha is 0.14 and the radius is half of `reach`.
    fill.setAlphaF(float(kRippleStartAlpha * (1 - t)));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(m_centre, reach * t, reach * t);
    painter.restore();
}

} // namespace lumo
