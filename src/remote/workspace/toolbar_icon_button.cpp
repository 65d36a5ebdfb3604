/*
 * Draws a small icon button that grows on hover, shrinks on press and shows a glowing box behind
 * its icon, with a tooltip on its own timer. Pointer and press events all lead to one method that
 * picks the targets and starts two animations; these update the current scale and box strength and
 * ask for a repaint, and painting just reads those two values. The glyph painter can also be
 * called without a button, with some shapes drawn here and the others passed on to shared glyph
 * code.
 */
#include "remote/workspace/toolbar_icon_button.h"

#include "remote/workspace/saved_client_glyphs.h"
#include "remote/workspace/workspace_style.h"

#include "ui/animation_curves.h"
#include "ui/button_action.h"
#include "ui/glyph_grid.h"
#include "ui/glyphs.h"
#include "ui/host_glyphs.h"
#include "ui/theme.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace lumo {

namespace {

// The scale and the box run as separate animations, so a press can shrink the button while its box
// fades at its own pace.
constexpr int kScaleMs = 120;
constexpr int kBoxMs = 140;
constexpr qreal kPadding = 4; // around the icon inside its box
constexpr qreal kBoxRadius = 6;
// Alpha of the glow at the button's centre when the box is fully shown.
constexpr int kGlowAlpha = 70;

void paintPlus(QPainter &painter, const QRectF &box, const QColor &color)
{
    beginLineGlyph(painter, box, color);
    painter.drawLine(glyphPoint(box, 12, 4), glyphPoint(box, 12, 20));
    painter.drawLine(glyphPoint(box, 4, 12), glyphPoint(box, 20, 12));
    painter.restore();
}

// Three slider rails with their knobs.
void paintSliders(QPainter &painter, const QRectF &box, const QColor &color)
{
    // Returns the length of one grid unit in painter coordinates; the knob radius needs it because
    // drawEllipse() takes a size that glyphPoint() does not map.
    const qreal unit = beginLineGlyph(painter, box, color);
    const qreal rails[] = {6, 12, 18};
    const qreal knobs[] = {15, 8, 13};
    for (int i = 0; i < 3; ++i) {
        painter.drawLine(glyphPoint(box, 3, rails[i]), glyphPoint(box, 21, rails[i]));
        painter.setBrush(color);
        painter.drawEllipse(glyphPoint(box, knobs[i], rails[i]), unit * 2, unit * 2);
        painter.setBrush(Qt::NoBrush);
    }
    painter.restore();
}

// A window frame open at its top right, with an arrow leaving it (out) or coming into it (in).
void paintWindowArrow(QPainter &painter, const QRectF &box, const QColor &color, bool out)
{
    beginLineGlyph(painter, box, color);
    QPainterPath frame;
    frame.moveTo(glyphPoint(box, 11, 4));
    frame.lineTo(glyphPoint(box, 4, 4));
    frame.lineTo(glyphPoint(box, 4, 20));
    frame.lineTo(glyphPoint(box, 20, 20));
    frame.lineTo(glyphPoint(box, 20, 13));
    painter.drawPath(frame);
    painter.drawLine(glyphPoint(box, 10, 14), glyphPoint(box, 20, 4));
    // The shaft is the same both ways and only the head moves. Going out, the tip is (20, 4) with
    // arms to (14, 4) and (20, 10); coming in, it is (10, 14) with arms to (16, 14) and (10, 8).
    const QPointF tip = out ? glyphPoint(box, 20, 4) : glyphPoint(box, 10, 14);
    const qreal dx = out ? -6 : 6;
    const qreal dy = out ? 6 : -6;
    // The tip is already in painter coordinates, so the arm lengths of 6 grid units must be scaled
    // before they are added.
    const qreal u = glyphUnit(box);
    painter.drawLine(tip, tip + QPointF(dx * u, 0));
    painter.drawLine(tip, tip + QPointF(0, dy * u));
    painter.restore();
}

void paintDevice(QPainter &painter, const QRectF &box, const QColor &color)
{
    beginLineGlyph(painter, box, color);
    paintScreenOnStand(painter, box);
    painter.restore();
}

} // namespace

void paintToolbarGlyph(QPainter &painter, ToolbarGlyph glyph, const QRectF &box, const QColor &color)
{
    // There is no default, so a glyph without a case here paints nothing, and a compiler that
    // checks switches over enums can point it out.
    switch (glyph) {
    case ToolbarGlyph::back:
        paintHostGlyph(painter, HostGlyph::back, box, color);
        break;
    case ToolbarGlyph::newConnection:
        paintPlus(painter, box, color);
        break;
    case ToolbarGlyph::help:
        paintHostGlyph(painter, HostGlyph::help, box, color);
        break;
    case ToolbarGlyph::sendFile:
        paintHostGlyph(painter, HostGlyph::fileUp, box, color);
        break;
    case ToolbarGlyph::record:
        paintHostGlyph(painter, HostGlyph::record, box, color);
        break;
    case ToolbarGlyph::closeTab:
        paintGlyph(painter, Glyph::close, box, color);
        break;
    case ToolbarGlyph::settings:
        paintSliders(painter, box, color);
        break;
    // A glyph forwarded here also needs a case in paintSavedClientGlyph(), whose default draws
    // nothing.
    case ToolbarGlyph::favorite:
    case ToolbarGlyph::remove:
    case ToolbarGlyph::connect:
    case ToolbarGlyph::cardsView:
    case ToolbarGlyph::rowsView:
        paintSavedClientGlyph(painter, glyph, box, color);
        break;
    case ToolbarGlyph::detach:
        paintWindowArrow(painter, box, color, true);
        break;
    case ToolbarGlyph::attach:
        paintWindowArrow(painter, box, color, false);
        break;
    case ToolbarGlyph::device:
        paintDevice(painter, box, color);
        break;
    }
}

// An icon size below 1 is raised to 1, so the box and the icon rectangle are never empty or
// negative. Both animations are children of the button and go with it.
ToolbarIconButton::ToolbarIconButton(ToolbarGlyph glyph, const QString &tooltip, QColor color, qreal iconSize,
                                     QWidget *parent)
    : PaintedButton(parent), m_glyph(glyph), m_color(std::move(color)), m_iconSize(std::max<qreal>(iconSize, 1)),
      m_scaleAnimation(new QVariantAnimation(this)), m_boxAnimation(new QVariantAnimation(this))
{
    setToolTip(tooltip);
    setFocusPolicy(Qt::TabFocus);
    // Layouts keep the button at its sizeHint(), so it stays square.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // Fires once for each start, so the tooltip appears once per visit of the pointer.
    m_tooltipDelay.setSingleShot(true);
    m_tooltipDelay.setInterval(kTooltipDelayMs);
    connect(&m_tooltipDelay, &QTimer::timeout, this, &ToolbarIconButton::showTooltipNow);

    m_scaleAnimation->setDuration(kScaleMs);
    m_scaleAnimation->setEasingCurve(curves::easeOutBack());
    connect(m_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_scale = value.toReal();
        update();
    });
    m_boxAnimation->setDuration(kBoxMs);
    m_boxAnimation->setEasingCurve(curves::easeOutCubic());
    connect(m_boxAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_box = value.toReal();
        update();
    });

    // Qt changes isDown() before it sends these signals, so retarget() reads the new state.
    connect(this, &QAbstractButton::pressed, this, &ToolbarIconButton::retarget);
    connect(this, &QAbstractButton::released, this, &ToolbarIconButton::retarget);
    // The action is looked up at the click, so setOnTap() may be called or changed at any time
    // after construction.
    connect(this, &QAbstractButton::clicked, this, [this] { runButtonAction(m_onTap); });
}

void ToolbarIconButton::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
}

// Pressed wins over hovered, so a button held under the pointer shrinks to 0.92 instead of growing
// to 1.07.
qreal ToolbarIconButton::restingScale(bool hovered, bool pressed)
{
    if (pressed) {
        return 0.92;
    }
    return hovered ? 1.07 : 1.0;
}

QSize ToolbarIconButton::sizeHint() const
{
    // Rounded up so that a fractional icon size keeps its full padding: 16 gives 24, and 16.5
    // gives 25.
    const int side = static_cast<int>(std::ceil(m_iconSize + 2 * kPadding));
    return {side, side};
}

bool ToolbarIconButton::event(QEvent *event)
{
    // Qt's own tooltip waits too long; ours is driven by m_tooltipDelay.
    if (event->type() == QEvent::ToolTip) {
        event->accept();
        return true;
    }
    return PaintedButton::event(event);
}

void ToolbarIconButton::enterEvent(QEnterEvent *event)
{
    PaintedButton::enterEvent(event);
    m_tooltipDelay.start();
    retarget();
}

void ToolbarIconButton::leaveEvent(QEvent *event)
{
    PaintedButton::leaveEvent(event);
    m_tooltipDelay.stop();
    // A button left while held down is raised before retarget() runs, which would otherwise still
    // choose the pressed scale.
    if (isDown()) {
        setDown(false);
    }
    retarget();
}

void ToolbarIconButton::hideEvent(QHideEvent *event)
{
    // A hidden button should not bring up a tooltip from a wait that began while it was shown.
    m_tooltipDelay.stop();
    PaintedButton::hideEvent(event);
}

// Both animations start from the value on screen, not from a fixed end, so a change of state
// halfway does not jump. Pressed while growing at 1.04, the button goes from 1.04 down to 0.92.
void ToolbarIconButton::retarget()
{
    const qreal scaleTarget = restingScale(isHovered(), isDown());
    // A run already heading for this target is left alone, so a repeated call does not begin its
    // 120 ms again. Before the first run the end value is unset and reads as 0, which differs from
    // each possible target.
    if (!qFuzzyCompare(m_scaleAnimation->endValue().toReal(), scaleTarget) ||
        m_scaleAnimation->state() != QAbstractAnimation::Running) {
        m_scaleAnimation->stop();
        m_scaleAnimation->setStartValue(m_scale);
        m_scaleAnimation->setEndValue(scaleTarget);
        m_scaleAnimation->start();
    }
    // The box shows for hover without a press, so it fades out while the button is held and
    // returns on release if the pointer is still there.
    const qreal boxTarget = isHovered() && !isDown() ? 1.0 : 0.0;
    m_boxAnimation->stop();
    m_boxAnimation->setStartValue(m_box);
    m_boxAnimation->setEndValue(boxTarget);
    m_boxAnimation->start();
}

void ToolbarIconButton::showTooltipNow()
{
    // Checked again because the state may have changed during the delay, and the tooltip text may
    // be empty.
    if (!isVisible() || !isHovered() || toolTip().isEmpty()) {
        return;
    }
    // Placed 4 pixels below the button. Passing rect() lets Qt take the tooltip away when the
    // pointer leaves the button.
    QToolTip::showText(mapToGlobal(QPoint(0, height() + 4)), toolTip(), this, rect(), kTooltipShownMs);
}

void ToolbarIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF full = QRectF(rect());
    const QPointF centre = full.center();
    // Moving the origin to the centre and back makes the scale work around the middle. At 0.92 a
    // 24 pixel button draws its left edge at 0.96 and its right edge at 23.04.
    painter.translate(centre);
    painter.scale(m_scale, m_scale);
    painter.translate(-centre);

    // The half pixel inset keeps the 1 pixel focus ring inside the widget at scale 1 and on whole
    // pixels.
    const QRectF box = full.adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_box > 0) {
        QColor glow = m_color;
        // Follows the animation, so at half strength the glow has alpha 35 of 70.
        glow.setAlpha(static_cast<int>(kGlowAlpha * m_box));
        // At 24 pixels the radius is 16.8, a little beyond the box's corners about 16.3 from the
        // centre, so the glow is nearly gone there but still visible along the sides.
        QRadialGradient gradient(centre, full.width() * 0.7);
        gradient.setColorAt(0, glow);
        // The outer stop keeps the same colour with zero alpha, so the glow fades out without
        // shifting to another hue.
        glow.setAlpha(0);
        gradient.setColorAt(1, glow);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(box, kBoxRadius, kBoxRadius);
        const QColor hoverBox = workspaceStyle().toolbarHoverBox;
        // Scales the colour's own alpha, so a fully shown box looks exactly as the style defines
        // it.
        painter.setBrush(withAlpha(hoverBox, static_cast<int>(hoverBox.alpha() * m_box)));
        painter.drawRoundedRect(box, kBoxRadius, kBoxRadius);
    }
    if (showsFocusRing()) {
        painter.setPen(QPen(m_color, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, kBoxRadius, kBoxRadius);
    }
    QColor iconColor = m_color;
    // Dims just the icon; this sets the alpha to 0.4 and does not multiply one the colour already
    // had.
    if (!isEnabled()) {
        iconColor.setAlphaF(0.4F);
    }
    // Given in unscaled coordinates, since the transform above also applies to the icon. It is
    // painted last, on top of the box and the ring.
    const QRectF icon(centre.x() - m_iconSize / 2, centre.y() - m_iconSize / 2, m_iconSize, m_iconSize);
    paintToolbarGlyph(painter, m_glyph, icon, iconColor);
}

} // namespace lumo
