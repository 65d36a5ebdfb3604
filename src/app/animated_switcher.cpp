#include "app/animated_switcher.h"

#include "ui/animation_curves.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace lumo {

AnimatedSwitcher::AnimatedSwitcher(QWidget *parent) : QWidget(parent), m_fade(new QVariantAnimation(this))
{
    m_fade->setDuration(int(kFadeDuration.count()));
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        update();
    });
    connect(m_fade, &QVariantAnimation::finished, this, &AnimatedSwitcher::finishFade);
}

void AnimatedSwitcher::setCurrent(QWidget *widget)
{
    if (widget == nullptr || widget == m_current) {
        return;
    }
    if (isFading()) {
        m_fade->stop();
        finishFade();
    }
    widget->setParent(this);
    place(widget);
    if (!m_current) {
        m_current = widget;
        widget->show();
        return;
    }

    m_outgoing = m_current;
    m_current = widget;
    // Snapshots of both; the live widgets stay hidden until the fade ends so nothing flickers
    // through the half-transparent frames.
    m_outgoingFrame = m_outgoing->grab();
    m_incomingFrame = widget->grab();
    m_outgoing->hide();
    widget->hide();
    m_progress = 0;
    m_fade->start();
    update();
}

bool AnimatedSwitcher::isFading() const
{
    return m_fade->state() == QAbstractAnimation::Running;
}

QSize AnimatedSwitcher::sizeHint() const
{
    return m_current ? m_current->sizeHint() : QWidget::sizeHint();
}

QSize AnimatedSwitcher::minimumSizeHint() const
{
    return m_current ? m_current->minimumSizeHint() : QWidget::minimumSizeHint();
}

void AnimatedSwitcher::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place(m_current);
    place(m_outgoing);
}

void AnimatedSwitcher::paintEvent(QPaintEvent *)
{
    if (!isFading()) {
        return;
    }
    static const QEasingCurve incomingCurve = curves::easeOutCubic();
    static const QEasingCurve outgoingCurve = curves::easeInCubic();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto drawCentred = [&](const QPixmap &frame, qreal opacity) {
        const QSizeF size = frame.deviceIndependentSize();
        const QPointF topLeft((width() - size.width()) / 2, (height() - size.height()) / 2);
        painter.setOpacity(std::clamp(opacity, qreal(0), qreal(1)));
        painter.drawPixmap(topLeft, frame);
    };
    // Outgoing below, incoming on top.
    drawCentred(m_outgoingFrame, 1 - outgoingCurve.valueForProgress(m_progress));
    drawCentred(m_incomingFrame, incomingCurve.valueForProgress(m_progress));
}

void AnimatedSwitcher::finishFade()
{
    if (m_outgoing) {
        m_outgoing->deleteLater();
    }
    m_outgoing = nullptr;
    m_outgoingFrame = QPixmap();
    m_incomingFrame = QPixmap();
    m_progress = 1;
    if (m_current) {
        place(m_current);
        m_current->show();
    }
    update();
    Q_EMIT fadeFinished();
}

void AnimatedSwitcher::place(QWidget *widget) const
{
    if (widget != nullptr) {
        widget->setGeometry(rect());
    }
}

} // namespace lumo
