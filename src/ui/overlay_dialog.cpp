#include "ui/overlay_dialog.h"

#include "ui/animation_curves.h"
#include "ui/painted_button.h"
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
// More widgets than any window of the app has: a bound on walking the focus chain.
constexpr int kMaxFocusSteps = 10000;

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
    // A card that grows or shrinks (a message line appears) is placed again.
    m_card->installEventFilter(this);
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
    m_initialFocus = initialFocus;
    m_openRequested = true;
    if (m_shown) {
        start();
    }
}

void OverlayDialogRoute::present(bool onTop)
{
    if (m_shown) {
        return;
    }
    m_shown = true;
    m_takesFocus = onTop;
    if (onTop) {
        m_opener = window()->focusWidget();
        const auto *button = qobject_cast<const PaintedButton *>(m_opener.data());
        m_openerShowedFocusRing = button != nullptr && button->showsFocusRing();
    }
    QWidget::show();
    if (m_openRequested) {
        start();
    }
}

void OverlayDialogRoute::start()
{
    if (m_transition->state() == QAbstractAnimation::Running || m_finishing) {
        return;
    }
    placeCard();
    if (m_takesFocus) {
        focusInside();
    }
    m_transition->start();
}

void OverlayDialogRoute::focusInside()
{
    for (QWidget *candidate : {m_lastFocus.data(), m_initialFocus.data()}) {
        if (candidate != nullptr && isAncestorOf(candidate) && candidate->isEnabled() && candidate->isVisibleTo(this)) {
            candidate->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // The barrier itself holds the focus, so Escape and Tab reach the dialog and nothing behind it.
    setFocus(Qt::OtherFocusReason);
}

void OverlayDialogRoute::rememberFocus(QWidget *focused)
{
    if (focused != nullptr && isAncestorOf(focused)) {
        m_lastFocus = focused;
    }
}

void OverlayDialogRoute::finish(std::function<void()> deliver)
{
    if (m_finishing) {
        return;
    }
    m_finishing = true;
    m_deliver = std::move(deliver);
    Q_EMIT closing();
    if (!m_shown || !m_openRequested) {
        // Never on screen: nothing to animate.
        deliverOnce();
        hide();
        deleteLater();
        return;
    }
    // Clicks during the exit go to what lies below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_effect->setEnabled(true);
    m_transition->setDirection(QAbstractAnimation::Backward);
    if (m_transition->state() != QAbstractAnimation::Running) {
        m_transition->start();
    }
}

QColor OverlayDialogRoute::barrierColour() const
{
    QColor barrier = routeStyle().barrier;
    barrier.setAlphaF(float(routeStyle().barrierOpacity * std::clamp<qreal>(m_progress, 0, 1)));
    return barrier;
}

void OverlayDialogRoute::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), barrierColour());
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

bool OverlayDialogRoute::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_card && event->type() == QEvent::LayoutRequest && m_shown) {
        placeCard();
    }
    return QWidget::eventFilter(watched, event);
}

bool OverlayDialogRoute::isTabStop(const QWidget *widget) const
{
    return widget != this && isAncestorOf(widget) && widget->isVisibleTo(this) && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->focusProxy() == nullptr;
}

bool OverlayDialogRoute::focusNextPrevChild(bool next)
{
    // The window's focus chain is a ring: walking it from the focused control comes back round to
    // the card's first control after its last one (and the other way for Shift+Tab), passing over
    // everything outside the dialog.
    QWidget *from = window()->focusWidget();
    if (from == nullptr || !(from == this || isAncestorOf(from))) {
        from = this;
    }
    QWidget *candidate = from;
    for (int step = 0; step < kMaxFocusSteps; ++step) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (candidate == nullptr || candidate == from) {
            break;
        }
        if (isTabStop(candidate)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // Nothing to move to: the focus stays where it is, inside the dialog.
    return true;
}

void OverlayDialogRoute::setProgress(qreal progress)
{
    m_progress = progress;
    static const QEasingCurve scaleCurve = curves::easeOutBack();
    m_effect->setState(progress, scaleCurve.valueForProgress(progress));
    update();
    Q_EMIT progressChanged();
}

void OverlayDialogRoute::onTransitionFinished()
{
    if (!m_finishing) {
        // Settled: paint the card directly from now on.
        m_effect->setEnabled(false);
        return;
    }
    deliverOnce();
    hide();
    deleteLater();
}

void OverlayDialogRoute::placeCard()
{
    const int margin = m_behaviour.windowMargin;
    const int cardWidth = std::clamp(width() - 2 * margin, 0, m_behaviour.cardWidth);
    int wanted = m_behaviour.cardHeight;
    int room = height();
    if (wanted > 0) {
        room = height() - 2 * margin;
    } else {
        wanted = m_card->hasHeightForWidth() ? m_card->heightForWidth(cardWidth) : m_card->sizeHint().height();
    }
    const int cardHeight = std::clamp(wanted, 0, std::max(0, room));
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
