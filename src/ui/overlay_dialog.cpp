#include "ui/overlay_dialog.h"

#include "ui/animation_curves.h"
#include "ui/theme.h"

#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace lumo {

namespace {

struct OverlayDialogStyle {
    QColor barrier = paletteFor(ThemeMode::dark).scrim;
    qreal barrierOpacity = 0.6;
    int windowMargin = 16; // keeps the card off the edges of a narrow window
    int transitionMs = 300;
};

const OverlayDialogStyle &routeStyle()
{
    static const OverlayDialogStyle s;
    return s;
}

// Room for the overshoot of the ease-out-back curve.
constexpr qreal kOvershootRoom = 0.1;

} // namespace

// Paints its widget faded and scaled about its centre, for a card's entry and exit.
class ScaleFadeEffect final : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setState(qreal opacity, qreal scale);

protected:
    [[nodiscard]] QRectF boundingRectFor(const QRectF &rect) const override;
    void draw(QPainter *painter) override;

private:
    qreal m_opacity = 0;
    qreal m_scale = 0;
};

void ScaleFadeEffect::setState(qreal opacity, qreal scale)
{
    m_opacity = std::clamp<qreal>(opacity, 0, 1);
    m_scale = std::max<qreal>(scale, 0);
    update();
}

QRectF ScaleFadeEffect::boundingRectFor(const QRectF &rect) const
{
    return rect.adjusted(-rect.width() * kOvershootRoom, -rect.height() * kOvershootRoom, rect.width() * kOvershootRoom,
                         rect.height() * kOvershootRoom);
}

void ScaleFadeEffect::draw(QPainter *painter)
{
    if (m_opacity <= 0 || m_scale <= 0.001) {
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
    painter->save();
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->translate(centre);
    painter->scale(m_scale, m_scale);
    painter->translate(-centre);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

OverlayDialogRoute::OverlayDialogRoute(QWidget *card, OverlayDialogBehaviour behaviour,
                                       std::function<void()> unanswered)
    : m_card(card), m_effect(new ScaleFadeEffect(card)), m_transition(new QVariantAnimation(this)),
      m_behaviour(behaviour), m_deliver(std::move(unanswered))
{
    setObjectName(QStringLiteral("overlayDialogBarrier"));
    setAccessibleName(QStringLiteral("dismiss"));
    setFocusPolicy(Qt::NoFocus);
    m_card->setParent(this);
    m_card->setGraphicsEffect(m_effect);
    m_transition->setDuration(routeStyle().transitionMs);
    m_transition->setStartValue(0.0);
    m_transition->setEndValue(1.0);
    m_transition->setEasingCurve(QEasingCurve::Linear);
    connect(m_transition, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setProgress(value.toReal()); });
    connect(m_transition, &QAbstractAnimation::finished, this, [this] { onTransitionFinished(); });
    setProgress(0);
}

OverlayDialogRoute::~OverlayDialogRoute()
{
    // Taken down with its host (window closed): still answer, so the caller never hangs.
    deliverOnce();
}

void OverlayDialogRoute::open(QWidget *initialFocus)
{
    m_previousFocus = QApplication::focusWidget();
    placeCard();
    if (initialFocus != nullptr) {
        initialFocus->setFocus(Qt::OtherFocusReason);
    }
    m_transition->start();
}

void OverlayDialogRoute::finish(std::function<void()> deliver)
{
    if (m_finishing) {
        return;
    }
    m_finishing = true;
    m_deliver = std::move(deliver);
    m_effect->setEnabled(true);
    m_transition->setDirection(QAbstractAnimation::Backward);
    if (m_transition->state() != QAbstractAnimation::Running) {
        m_transition->start();
    }
}

void OverlayDialogRoute::paintEvent(QPaintEvent *)
{
    QColor barrier = routeStyle().barrier;
    barrier.setAlphaF(float(routeStyle().barrierOpacity * m_progress));
    QPainter painter(this);
    painter.fillRect(rect(), barrier);
}

void OverlayDialogRoute::mousePressEvent(QMouseEvent *event)
{
    // The card takes its own presses, so a press that arrives here is beside it.
    m_barrierPressed = event->button() == Qt::LeftButton;
    event->accept();
}

void OverlayDialogRoute::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const bool beside = m_barrierPressed && event->button() == Qt::LeftButton &&
                        !m_card->geometry().contains(event->position().toPoint());
    m_barrierPressed = false;
    if (beside && m_behaviour.barrierDismisses && !m_finishing) {
        Q_EMIT dismissRequested();
    }
}

void OverlayDialogRoute::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Swallowed either way: Escape must not reach the page behind a modal dialog.
        event->accept();
        if (m_behaviour.escapeDismisses && !m_finishing) {
            Q_EMIT dismissRequested();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void OverlayDialogRoute::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

void OverlayDialogRoute::setProgress(qreal progress)
{
    m_progress = progress;
    static const QEasingCurve scaleCurve = curves::easeOutBack();
    m_effect->setState(progress, scaleCurve.valueForProgress(progress));
    update();
}

void OverlayDialogRoute::onTransitionFinished()
{
    if (!m_finishing) {
        // Settled: paint the card directly from now on.
        m_effect->setEnabled(false);
        return;
    }
    deliverOnce();
    // Focus goes back only when it is still here: a dialog opened meanwhile keeps its own.
    QWidget *focus = window()->focusWidget();
    const bool focusHere = focus == nullptr || focus == this || isAncestorOf(focus);
    if (focusHere && m_previousFocus && m_previousFocus->isVisible() && !isAncestorOf(m_previousFocus)) {
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    }
    hide();
    deleteLater();
}

void OverlayDialogRoute::placeCard()
{
    const int cardWidth = std::clamp(width() - 2 * routeStyle().windowMargin, 0, m_behaviour.cardWidth);
    const int wanted = m_card->hasHeightForWidth() ? m_card->heightForWidth(cardWidth) : m_card->sizeHint().height();
    const int cardHeight = std::clamp(wanted, 0, std::max(0, height()));
    m_card->setGeometry((width() - cardWidth) / 2, (height() - cardHeight) / 2, cardWidth, cardHeight);
}

void OverlayDialogRoute::deliverOnce()
{
    if (m_delivered) {
        return;
    }
    m_delivered = true;
    if (const std::function<void()> deliver = std::exchange(m_deliver, {})) {
        deliver();
    }
}

} // namespace lumo
