/*
 * Swaps one page for another and paints the cross-fade between them. setCurrent() takes the new
 * page, grabs a snapshot of each and starts m_fade; every tick stores m_progress and asks for a
 * repaint, and paintEvent() blends the two frames. finishFade() then drops the old page, shows the
 * new one and calls goLive(), which an unanimated switch reaches directly. A request for the
 * keyboard focus waits in m_focusWhenLive until that point.
 */
#include "app/animated_switcher.h"

#include "ui/animation_curves.h"
#include "ui/overlay_dialog.h"
#include "ui/page_focus.h"

#include <QApplication>

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

namespace lumo {

AnimatedSwitcher::AnimatedSwitcher(QWidget *parent, SwitchTransition transition)
    : QWidget(parent), m_transition(transition), m_fade(new QVariantAnimation(this))
{
    m_fade->setDuration(int(m_transition.duration.count()));
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        update();
    });
    connect(m_fade, &QVariantAnimation::finished, this, &AnimatedSwitcher::finishFade);
}

void AnimatedSwitcher::setCurrent(QWidget *widget, bool animate)
{
    if (widget == nullptr || widget == m_current) {
        return;
    }
    // Stopping an animation partway doesn't emit finished, so the clean-up is called by hand. If C
    // arrives while A fades to B, A is dropped, B goes live and fadeFinished is emitted; B then
    // becomes the outgoing page for C.
    if (isFading()) {
        m_fade->stop();
        finishFade();
    }
    widget->setParent(this);
    // Sized before grab() below, so the snapshot shows the page as it will be laid out once live.
    place(widget);
    const QWidget *focus = QApplication::focusWidget();
    if (m_current && focus != nullptr && m_current->isAncestorOf(focus)) {
        // Hiding the focused page would hand the focus to the next control in the window (the
        // legal footer): it waits here for the new page instead.
        setFocus(Qt::OtherFocusReason);
        m_focusWhenLive = true;
    }
    if (!m_current || !animate) {
        // deleteLater() acts only when control is back in the event loop, so the old page is
        // hidden at once. This path emits no fadeFinished.
        if (m_current) {
            m_current->hide();
            m_current->deleteLater();
        }
        m_current = widget;
        widget->show();
        goLive();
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
    // Hidden pages are resized too, so the incoming one is right when shown. The snapshots keep
    // their size, and paintEvent() aligns them in the new area.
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
    // `away`: 0 in place and opaque, 1 gone (transparent and slid by the whole offset).
    const auto draw = [&](const QPixmap &frame, qreal away) {
        // Measured in logical pixels, like width(): a frame of 800 device pixels at scale 2 counts
        // as 400. In a switcher 500 wide it starts at x = 50, or at 0 with AlignLeft. Without
        // AlignLeft or AlignTop that axis is centred.
        const QSizeF size = frame.deviceIndependentSize();
        const Qt::Alignment align = m_transition.alignment;
        const qreal x = align.testFlag(Qt::AlignLeft) ? 0 : (width() - size.width()) / 2;
        const qreal y = align.testFlag(Qt::AlignTop) ? 0 : (height() - size.height()) / 2;
        const QPointF shift(m_transition.slide.x() * size.width() * away,
                            m_transition.slide.y() * size.height() * away);
        painter.setOpacity(std::clamp(1 - away, qreal(0), qreal(1)));
        painter.drawPixmap(QPointF(x, y) + shift, frame);
    };
    // Outgoing below, incoming on top.
    draw(m_outgoingFrame, outgoingCurve.valueForProgress(m_progress));
    // The incoming frame runs the other way, from `away` 1 at the start to 0 at the end, hence the
    // subtraction.
    draw(m_incomingFrame, 1 - incomingCurve.valueForProgress(m_progress));
}

// Runs at the natural end of a fade and when setCurrent() cuts one short. The page is shown before
// goLive(), since a hidden widget can't receive the focus, and the signal goes out last, when
// everything is settled.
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
    goLive();
    Q_EMIT fadeFinished();
}

// During a fade the request waits for finishFade(); otherwise it is served at once. With no page
// set yet it is dropped, not kept for the first one.
void AnimatedSwitcher::focusCurrentWhenLive()
{
    m_focusWhenLive = true;
    if (!isFading()) {
        goLive();
    }
}

void AnimatedSwitcher::goLive()
{
    // The exchange clears the request however the function ends, so one turned down because of an
    // open dialog isn't repeated later.
    if (!std::exchange(m_focusWhenLive, false) || !m_current) {
        return;
    }
    // A dialog open over the pages keeps what the user is typing into it.
    for (const QWidget *focus = QApplication::focusWidget(); focus != nullptr; focus = focus->parentWidget()) {
        if (qobject_cast<const OverlayDialogRoute *>(focus) != nullptr) {
            return;
        }
    }
    // If focusPageStart() returns false, the page itself takes the focus, but only from the
    // switcher; focus held elsewhere stays there.
    if (!focusPageStart(m_current) && hasFocus()) {
        m_current->setFocus(Qt::OtherFocusReason);
    }
}

void AnimatedSwitcher::place(QWidget *widget) const
{
    if (widget != nullptr) {
        widget->setGeometry(rect());
    }
}

} // namespace lumo
