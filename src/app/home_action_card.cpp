/*
 * Shows a card with an icon, two texts and a button, and moves it in three ways: fading, sliding
 * up and scaling. Two sources drive the motion: an entrance animation handed in through
 * setAnimation, and a scale animation of the card's own that follows hovering and pressing. Both
 * end in applyEntrance, which works out the current opacity, shift and scale and passes them to
 * CardMotionEffect for drawing. Pointer events set the pressed and hovered flags and, from them,
 * the target scale; an event filter adds the presses on the button.
 */
#include "app/home_action_card.h"

#include "app/app_style.h"

#include "ui/gradient_button.h"
#include "ui/theme.h"

#include <QEnterEvent>
#include <QGraphicsEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>

namespace lumo {

namespace {

struct HomeActionCardStyle {
    qreal radius = 25;
    qreal borderWidth = 1;
    int padding = 26;
    int minimumHeight = 335;
    int tileSize = 72;
    qreal tileRadius = 20;
    int tileTintAlpha = 30;
    int iconSize = 36;
    int iconGap = 18;
    int titlePixelSize = 19;
    int titleGap = 8;
    int descriptionPixelSize = 13;
    int descriptionLineHeightPercent = 145;
    int buttonGap = 22;
    qreal slideFraction = 0.12; // of the card's height, at the start of the entrance
    std::chrono::milliseconds scaleDuration{160};
    // The soft shadow: layers of translucent black spreading past the card, shifted down a little.
    int shadowLayers = HomeActionCard::kShadowRoom - 2;
    QColor shadowLayer = appStyle().homeCardShadowLayer;
    qreal shadowOffsetY = 4;
};

// Built on the first call, so the shadow colour is read from appStyle() once and then kept.
const HomeActionCardStyle &cardStyle()
{
    static const HomeActionCardStyle s;
    return s;
}

// The icon in its tinted square.
class IconTile final : public QWidget {
public:
    IconTile(const ThemeController &theme, HomeGlyph glyph, QWidget *parent)
        : QWidget(parent), m_theme(theme), m_glyph(glyph)
    {
        setFixedSize(cardStyle().tileSize, cardStyle().tileSize);
        // Lets the pointer through to the card below, so pressing the icon counts as pressing the
        // card.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const HomeActionCardStyle &s = cardStyle();
        const QColor primary = m_theme.palette().primary;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The tint is the primary colour at alpha 30 of 255, about 12 %; the glyph on top uses it
        // in full.
        QColor tint = primary;
        tint.setAlpha(s.tileTintAlpha);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), s.tileRadius, s.tileRadius);
        // Centres the icon: (72 - 36) / 2 leaves 18 pixels on each side.
        const QRectF icon((width() - s.iconSize) / 2.0, (height() - s.iconSize) / 2.0, s.iconSize, s.iconSize);
        paintHomeGlyph(painter, m_glyph, icon, primary);
    }

private:
    const ThemeController &m_theme;
    HomeGlyph m_glyph;
};

// The caller states the text format, so Qt does not guess from the text whether it is markup. The
// parent owns the label.
QLabel *makeCentredLabel(const QString &text, Qt::TextFormat format, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(format);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

} // namespace

// Draws the card (children included) faded, shifted and scaled about its centre, over its shadow.
// One effect for all three because a widget takes only one graphics effect.
class CardMotionEffect final : public QGraphicsEffect {
public:
    explicit CardMotionEffect(QObject *parent) : QGraphicsEffect(parent) { }

    // Unchanged values cause no repaint. The bounding rectangle depends on shift and scale, so it
    // is renewed before the update; otherwise parts outside the old area could be cut off or left
    // behind.
    void setMotion(qreal opacity, qreal offsetY, qreal scale)
    {
        if (opacity == m_opacity && offsetY == m_offsetY && scale == m_scale) {
            return;
        }
        m_opacity = opacity;
        m_offsetY = offsetY;
        m_scale = scale;
        updateBoundingRect();
        update();
    }

    // Has to cover whatever draw() paints: the shadow layers, their shift, the growth and the
    // slide. Growth counts half per side, so a height of 335 at scale 1.1 adds 16.75 above and
    // below. A scale below 1 adds nothing.
    [[nodiscard]] QRectF boundingRectFor(const QRectF &rect) const override
    {
        const HomeActionCardStyle &s = cardStyle();
        const qreal grow = std::max<qreal>(0, m_scale - 1);
        const qreal dx = s.shadowLayers + rect.width() * grow / 2;
        const qreal dy = s.shadowLayers + s.shadowOffsetY + rect.height() * grow / 2 + std::max<qreal>(0, m_offsetY);
        return rect.adjusted(-dx, -dy, dx, dy);
    }

protected:
    void draw(QPainter *painter) override
    {
        const HomeActionCardStyle &s = cardStyle();
        if (m_opacity <= 0) {
            return;
        }
        const QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
        const bool atRest = m_opacity >= 1 && m_offsetY == 0 && m_scale == 1;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Multiplied into the painter's opacity, so fading from outside is kept.
        painter->setOpacity(painter->opacity() * m_opacity);
        if (!atRest) {
            QTransform motion;
            // The steps apply to a point from last to first: centre to the origin, scale, then
            // back with the shift added. With centre (200, 170), scale 0.5 and shift 10, the point
            // (100, 170) lands at (150, 180); the shift itself is not scaled.
            motion.translate(box.center().x(), box.center().y() + m_offsetY);
            motion.scale(m_scale, m_scale);
            motion.translate(-box.center().x(), -box.center().y());
            painter->setTransform(motion, true);
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(s.shadowLayer);
        // The layers overlap near the card and thin out with distance, which makes the soft edge.
        // The corner radius grows with each layer, so the outlines stay parallel.
        for (int layer = 1; layer <= s.shadowLayers; ++layer) {
            painter->drawRoundedRect(box.adjusted(-layer, -layer, layer, layer).translated(0, s.shadowOffsetY),
                                     s.radius + layer, s.radius + layer);
        }
        // At rest the source is painted directly instead of through a scaled pixmap. The painter
        // is restored first, so the source starts from the state it was given.
        if (atRest) {
            painter->restore();
            drawSource(painter);
            return;
        }
        QPoint offset;
        // In motion the card and its children are drawn as one picture, so they fade together and
        // do not show through each other. Logical coordinates let the transform set above apply to
        // it.
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    qreal m_opacity = 1;
    qreal m_offsetY = 0;
    qreal m_scale = 1;
};

HomeActionCard::HomeActionCard(const ThemeController &theme, Content content, QWidget *parent)
    : QWidget(parent), m_theme(theme)
{
    const HomeActionCardStyle &s = cardStyle();
    setMinimumHeight(s.minimumHeight);
    setAccessibleName(content.title);

    auto *tile = new IconTile(theme, content.icon, this);
    m_title = makeCentredLabel(content.title, Qt::PlainText, this);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(s.titlePixelSize);
    titleFont.setBold(true);
    m_title->setFont(titleFont);

    // The line height needs rich text, so the description is escaped and "a < b" stays text. It is
    // inserted last, so a "%1" inside it is not taken for a placeholder.
    m_description = makeCentredLabel(QStringLiteral("<div style=\"line-height:%1%\">%2</div>")
                                         .arg(s.descriptionLineHeightPercent)
                                         .arg(content.description.toHtmlEscaped()),
                                     Qt::RichText, this);
    // Gives assistive technology the plain text without the markup around it.
    m_description->setAccessibleName(content.description);
    QFont descriptionFont = m_description->font();
    descriptionFont.setPixelSize(s.descriptionPixelSize);
    m_description->setFont(descriptionFont);

    m_button = new GradientButton(content.buttonLabel, this);
    m_button->setOnPressed(std::move(content.onPressed));
    // Presses on the button count as presses on the card for the pointer feedback.
    m_button->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(s.padding, s.padding, s.padding, s.padding);
    layout->setSpacing(0);
    // Together with the stretch at the end, this centres the contents when the card is taller than
    // they need.
    layout->addStretch(1);
    layout->addWidget(tile, 0, Qt::AlignHCenter);
    layout->addSpacing(s.iconGap);
    layout->addWidget(m_title);
    layout->addSpacing(s.titleGap);
    layout->addWidget(m_description);
    layout->addSpacing(s.buttonGap);
    layout->addWidget(m_button);
    layout->addStretch(1);

    m_motion = new CardMotionEffect(this);
    setGraphicsEffect(m_motion);

    m_scaleAnimation = new QVariantAnimation(this);
    m_scaleAnimation->setDuration(int(s.scaleDuration.count()));
    m_scaleAnimation->setEasingCurve(curves::easeOutCubic());
    // Goes through applyEntrance, so a scale step keeps the opacity and shift of an entrance still
    // running.
    connect(m_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_scale = value.toReal();
        applyEntrance();
    });

    connect(&m_theme, &ThemeController::paletteChanged, this, &HomeActionCard::applyPalette);
    // Both calls need the labels and the effect created above.
    applyPalette();
    applyEntrance();
}

// Replaces the entrance; the old controller's connections to this card are cut first, so it no
// longer moves it. A null controller shows the card fully in place.
void HomeActionCard::setAnimation(QVariantAnimation *controller, IntervalTween tween)
{
    if (m_entrance) {
        disconnect(m_entrance, nullptr, this, nullptr);
    }
    m_entrance = controller;
    m_entranceTween = std::move(tween);
    if (controller != nullptr) {
        connect(controller, &QVariantAnimation::valueChanged, this, &HomeActionCard::applyEntrance);
        // Queued, so the card updates from the event loop once the controller is gone and not in
        // the middle of its destruction.
        connect(controller, &QObject::destroyed, this, &HomeActionCard::applyEntrance, Qt::QueuedConnection);
    }
    applyEntrance();
}

// Without a controller, or with a duration of zero, progress stays 1, which also avoids dividing
// by zero. Otherwise the elapsed share of the time, not the controller's value, goes through the
// tween.
void HomeActionCard::applyEntrance()
{
    qreal progress = 1;
    if (m_entrance && m_entrance->duration() > 0) {
        const qreal controller =
            std::clamp<qreal>(qreal(m_entrance->currentTime()) / qreal(m_entrance->duration()), 0, 1);
        progress = std::clamp<qreal>(m_entranceTween.valueAt(controller), 0, 1);
    }
    // Built once: this runs on every frame of the entrance.
    static const QEasingCurve slideCurve = curves::easeOutCubic();
    // The slide is what remains of the way: at a curve value of 0 a card 335 high sits 0.12 * 335
    // = 40.2 pixels low, at 1 it is in place.
    const qreal slide = 1 - std::clamp<qreal>(slideCurve.valueForProgress(progress), 0, 1);
    m_motion->setMotion(progress, slide * cardStyle().slideFraction * height(), m_scale);
}

// Changes one colour role in a copy of each label's palette and leaves the others. The card's own
// colours are read in paintEvent, so a repaint is enough for them.
void HomeActionCard::applyPalette()
{
    const AppPalette &p = m_theme.palette();
    QPalette title = m_title->palette();
    title.setColor(QPalette::WindowText, p.headingText);
    m_title->setPalette(title);
    QPalette description = m_description->palette();
    description.setColor(QPalette::WindowText, p.mutedText);
    m_description->setPalette(description);
    update();
}

void HomeActionCard::paintEvent(QPaintEvent *)
{
    const HomeActionCardStyle &s = cardStyle();
    const AppPalette &p = m_theme.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half its width inward keeps the whole border inside the
    // widget.
    const qreal inset = s.borderWidth / 2;
    painter.setPen(QPen(p.divider, s.borderWidth));
    painter.setBrush(p.surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), s.radius, s.radius);
}

void HomeActionCard::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    setTargetScale(kHoverScale);
}

// Moving onto a child such as the button does not cause this event, so the hover scale holds
// across the card.
void HomeActionCard::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    setTargetScale(1.0);
}

// A fast second click arrives here too, because QWidget's double-click handler calls this method.
void HomeActionCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    pressStarted();
}

void HomeActionCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // The release comes to the card even when the pointer has been dragged off it, so the position
    // has to be checked.
    pressEnded(rect().contains(event->position().toPoint()));
}

void HomeActionCard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden card gets no release and no leave: treat it as a cancelled press with the pointer gone.
    m_hovered = false;
    // With the hover flag already cleared, both ways lead back to scale 1.
    if (m_pressed) {
        pressEnded(false);
    } else {
        setTargetScale(1.0);
    }
}

bool HomeActionCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_button) {
        // The second press of a double click comes as its own event type and would otherwise give
        // no feedback.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                pressStarted();
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                // The position is relative to the button and must be converted before comparing it
                // with the card's area.
                const QPoint inCard = m_button->mapTo(this, mouse->position().toPoint());
                pressEnded(rect().contains(inCard));
            }
        }
    }
    // The events are just watched, not consumed, so the button still works as usual.
    return QWidget::eventFilter(watched, event);
}

void HomeActionCard::pressStarted()
{
    m_pressed = true;
    setTargetScale(kPressScale);
}

// Does nothing without a running press, such as when hiding the card has already cancelled it. The
// hover scale returns just when the pointer was over the card and still is.
void HomeActionCard::pressEnded(bool pointerInside)
{
    if (!m_pressed) {
        return;
    }
    m_pressed = false;
    m_hovered = m_hovered && pointerInside;
    setTargetScale(m_hovered ? kHoverScale : 1.0);
}

// An unchanged target does not restart the animation. A new one starts from the current scale, so
// reversing halfway does not jump. If the scale is already there, stopping is enough.
void HomeActionCard::setTargetScale(qreal target)
{
    if (target == m_targetScale) {
        return;
    }
    m_targetScale = target;
    m_scaleAnimation->stop();
    if (target == m_scale) {
        return;
    }
    m_scaleAnimation->setStartValue(m_scale);
    m_scaleAnimation->setEndValue(target);
    m_scaleAnimation->start();
}

} // namespace lumo
