/*
 * Paints a gradient button that shows either its glyphs and label or, while busy, a turning ring.
 * setBusy and the show and hide events lead to updateSpin, the one place that starts and stops the
 * endless animation. Each animation step asks for a repaint, and paintEvent reads the current
 * angle from it. contentWidth and paintEvent must add up the same parts, because the content is
 * centred by that width.
 */
#include "ui/gradient_button.h"

#include "ui/click_ripple.h"
#include "ui/layout_helpers.h"
#include "ui/status_banner.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace lumo {

namespace {

struct GradientButtonStyle {
    // The gradient runs from the bottom-right corner (`from`) to the top-left one (`to`).
    QColor from = paletteFor(ThemeMode::dark).primary;
    QColor to = paletteFor(ThemeMode::dark).secondary;
    QColor disabledFrom = paletteFor(ThemeMode::dark).disabledFill;
    QColor disabledTo = paletteFor(ThemeMode::dark).disabledFillEnd;
    QColor content = paletteFor(ThemeMode::dark).onAccent;
    QColor ripple = paletteFor(ThemeMode::dark).onAccent;
    QColor focusRing = paletteFor(ThemeMode::dark).focusRing;
    qreal radius = 12;
    int iconSize = 18;
    int iconGap = 8;
    int trailingIconSize = 20;
    qreal trailingGapFraction = 0.005;
    qreal busyRingSize = 20;
    qreal busyRingStroke = 2;
    int busyTurnMs = 1000;
};

const GradientButtonStyle &buttonStyle()
{
    // Built on first use and kept, so repaints don't look the palette up again.
    static const GradientButtonStyle s;
    return s;
}

} // namespace

GradientButton::GradientButton(QString label, QWidget *parent)
    : PageActionButton(std::move(label), /*disabledWithoutAction=*/true, parent), m_spin(new QVariantAnimation(this))
{
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(buttonStyle().busyTurnMs);
    // Repeats until stop() is called; 360 and 0 degrees look the same, so the jump between turns
    // doesn't show.
    m_spin->setLoopCount(-1);
    // update has several overloads, so the one without arguments is picked explicitly.
    connect(m_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void GradientButton::setBusy(bool busy)
{
    if (busy == m_busy) {
        return;
    }
    m_busy = busy;
    updateSpin();
    // Needed besides the animation's own repaints: when busy ends the animation is stopped, and
    // the label still has to come back.
    update();
}

void GradientButton::showEvent(QShowEvent *event)
{
    PageActionButton::showEvent(event);
    updateSpin();
}

void GradientButton::hideEvent(QHideEvent *event)
{
    PageActionButton::hideEvent(event);
    // When the button or a parent is hidden, isVisible() is already false here, so the animation
    // stops. m_busy is kept, and the next showEvent starts it again.
    updateSpin();
}

// Turns only while busy and shown, so a hidden page costs no repaints.
void GradientButton::updateSpin()
{
    const bool spin = m_busy && isVisible();
    if (spin && m_spin->state() != QAbstractAnimation::Running) {
        m_spin->start();
    } else if (!spin) {
        m_spin->stop();
    }
}

void GradientButton::setShowTrailingIcon(bool show)
{
    m_showTrailingIcon = show;
    // The chevron changes contentWidth, so layouts have to ask for the size again.
    updateGeometry();
    update();
}

void GradientButton::setIcon(std::optional<Glyph> icon)
{
    m_icon = icon;
    updateGeometry();
    update();
}

void GradientButton::paintEvent(QPaintEvent *)
{
    const GradientButtonStyle &s = buttonStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPainterPath shape;
    shape.addRoundedRect(box, s.radius, s.radius);

    QLinearGradient gradient(box.bottomRight(), box.topLeft());
    gradient.setColorAt(0, isEnabled() ? s.from : s.disabledFrom);
    gradient.setColorAt(1, isEnabled() ? s.to : s.disabledTo);
    painter.fillPath(shape, gradient);
    // Painted after the fill and before the content, so the ripple doesn't cover the label.
    ripple().paint(painter, shape, s.ripple);
    if (showsFocusRing()) {
        painter.setPen(QPen(s.focusRing, 2));
        painter.setBrush(Qt::NoBrush);
        // A pen 2 wide, centred one unit inside, covers the outer two units of the box; the radius
        // less 1 keeps the corners concentric with the shape.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), s.radius - 1, s.radius - 1);
    }

    if (m_busy) {
        const qreal size = s.busyRingSize;
        const QRectF ring(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
        paintProgressRing(painter, ring, s.content, std::nullopt, m_spin->currentValue().toReal(), s.busyRingStroke);
        // Fill, ripple and focus ring are already painted, so busy replaces only the content.
        return;
    }

    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const QString label = shownLabel();
    // Measured from the label as shown, which may be shortened. A 100-wide label with an icon and
    // no chevron gives 18 + 8 + 100 = 126, so drawing starts 63 left of the centre.
    const qreal total = contentWidth(metrics.horizontalAdvance(label));
    qreal x = box.center().x() - total / 2;
    const qreal midY = box.center().y();
    if (m_icon) {
        paintGlyph(painter, *m_icon, QRectF(x, midY - s.iconSize / 2.0, s.iconSize, s.iconSize), s.content);
        x += s.iconSize + s.iconGap;
    }
    painter.setFont(font);
    painter.setPen(s.content);
    const qreal labelWidth = metrics.horizontalAdvance(label);
    painter.drawText(QRectF(x, box.top(), labelWidth, box.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    x += labelWidth;
    if (m_showTrailingIcon) {
        x += trailingGap();
        paintGlyph(painter, Glyph::chevronRight,
                   QRectF(x, midY - s.trailingIconSize / 2.0, s.trailingIconSize, s.trailingIconSize), s.content);
    }
}

qreal GradientButton::trailingGap() const
{
    // For a screenWidth of 1920 this gives 9.6.
    return screenWidth(this) * buttonStyle().trailingGapFraction;
}

// Each gap counts only along with its glyph, so a bare label returns labelWidth unchanged. The
// busy state is left out, so switching to the ring doesn't alter the width.
qreal GradientButton::contentWidth(qreal labelWidth) const
{
    const GradientButtonStyle &s = buttonStyle();
    qreal width = labelWidth;
    if (m_icon) {
        width += s.iconSize + s.iconGap;
    }
    if (m_showTrailingIcon) {
        width += trailingGap() + s.trailingIconSize;
    }
    return width;
}

} // namespace lumo
