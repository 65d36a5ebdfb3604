/*
 * Paints a dialog button, outlined or gradient-filled, that shrinks slightly while pressed.
 * QAbstractButton's signals drive it: pressed and released go through setPressed(), which animates
 * m_pressProgress, and each step repaints at the matching scale. A click runs the stored callback.
 * Filled buttons also draw a soft shadow, cached as a pixmap until the size, pixel ratio or start
 * colour changes. The widget is taller than its pill by the room that shadow needs.
 */
#include "ui/dialog_action_button.h"

#include "ui/animation_curves.h"
#include "ui/button_action.h"
#include "ui/theme.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace lumo {

namespace {

struct DialogActionButtonStyle {
    QColor gradientFrom = paletteFor(ThemeMode::dark).primary;
    QColor gradientTo = paletteFor(ThemeMode::dark).secondary;
    QColor filledLabel = paletteFor(ThemeMode::dark).onAccent;
    QColor plainBorder = paletteFor(ThemeMode::dark).panelBorder;
    QColor plainLabel = paletteFor(ThemeMode::dark).panelLabel;
    QColor focusRing = paletteFor(ThemeMode::dark).focusRing;
    qreal shadowAlpha = 0.35;
    int pillHeight = DialogActionButton::kPillHeight;
    int shadowSpace = DialogActionButton::kShadowRoom;
    int shadowOffset = 4;
    int shadowInset = 6;
    qreal radius = 14;
    int labelPixelSize = 14;
    int horizontalPadding = 16;
    qreal pressedScale = 0.96;
    int pressMs = 100;
};

const DialogActionButtonStyle &buttonStyle()
{
    // Created on first use and shared by the buttons, so the palette is read once per process.
    static const DialogActionButtonStyle s;
    return s;
}

} // namespace

DialogActionButton::DialogActionButton(QString label, bool plain, QWidget *parent)
    : PaintedButton(parent), m_plain(plain), m_pressAnimation(new QVariantAnimation(this))
{
    setText(label);
    // The painting here has no hover look, so Qt needn't repaint when the pointer enters or
    // leaves.
    setAttribute(Qt::WA_Hover, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_pressAnimation->setDuration(buttonStyle().pressMs);
    m_pressAnimation->setStartValue(0.0);
    m_pressAnimation->setEndValue(1.0);
    m_pressAnimation->setEasingCurve(curves::easeOut());
    connect(m_pressAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_pressProgress = value.toReal();
        update();
    });
    // QAbstractButton reports released() both for the real release (before clicked()) and for a
    // press that left the button, so pressed is always cleared before onTap runs.
    connect(this, &QAbstractButton::pressed, this, [this] { setPressed(true); });
    connect(this, &QAbstractButton::released, this, [this] { setPressed(false); });
    // m_onTap is looked up at click time, so setOnTap() may be called again at any point after
    // construction.
    connect(this, &QAbstractButton::clicked, this, [this] { runButtonAction(m_onTap); });
}

void DialogActionButton::setGradientColours(std::optional<std::pair<QColor, QColor>> colours)
{
    m_gradientColours = std::move(colours);
    // An empty key matches no real one, so the next filled paint draws the shadow afresh.
    m_shadowKey.clear();
    update();
}

std::pair<QColor, QColor> DialogActionButton::gradientColours() const
{
    return m_gradientColours.value_or(std::pair(buttonStyle().gradientFrom, buttonStyle().gradientTo));
}

void DialogActionButton::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
}

qreal DialogActionButton::currentScale() const
{
    // Half pressed, this gives 1 + (0.96 - 1) * 0.5 = 0.98.
    return lerp(1.0, buttonStyle().pressedScale, m_pressProgress);
}

QFont DialogActionButton::labelFont() const
{
    // Measuring, eliding and painting share this font; if one of them used another, labels would
    // be cut or misjudged.
    QFont f = font();
    f.setPixelSize(buttonStyle().labelPixelSize);
    f.setWeight(QFont::DemiBold);
    return f;
}

QSize DialogActionButton::sizeHint() const
{
    // In fractions, rounded up: a label a fraction of a pixel wider than its room gets cut.
    const qreal labelWidth = QFontMetricsF(labelFont()).horizontalAdvance(text());
    // A label 70.3 wide asks for 71 + 2 * 16 = 103. The height includes the shadow room below the
    // pill.
    return {int(std::ceil(labelWidth)) + 2 * buttonStyle().horizontalPadding,
            buttonStyle().pillHeight + buttonStyle().shadowSpace};
}

QString DialogActionButton::shownLabel() const
{
    // A widget narrower than its two paddings would give negative room, so it is held at zero.
    const qreal room = std::max(0, width() - 2 * buttonStyle().horizontalPadding);
    return QFontMetricsF(labelFont()).elidedText(text(), Qt::ElideRight, room);
}

// Never narrower than the label: a dialog short of room grows instead of cutting it.
QSize DialogActionButton::minimumSizeHint() const
{
    return sizeHint();
}

void DialogActionButton::setPressed(bool pressed)
{
    // A press that leaves the button may report released() more than once; a repeated state must
    // not restart the animation.
    if (pressed == m_pressed) {
        return;
    }
    m_pressed = pressed;
    // Turn around from wherever a running animation is, so a quick tap doesn't jump.
    const qreal from = m_pressProgress;
    m_pressAnimation->stop();
    m_pressAnimation->setStartValue(from);
    m_pressAnimation->setEndValue(pressed ? 1.0 : 0.0);
    // The time shrinks with the distance left, which keeps the pace about even: released at
    // progress 0.4, the way back takes 100 * 0.4 = 40 ms. The floor of 1 keeps the duration above
    // zero.
    m_pressAnimation->setDuration(
        std::max(1, int(std::lround(buttonStyle().pressMs * std::abs((pressed ? 1.0 : 0.0) - from)))));
    m_pressAnimation->start();
    update();
}

void DialogActionButton::paintEvent(QPaintEvent *)
{
    const DialogActionButtonStyle &s = buttonStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pill sits at the top and the rest of the height is left to the shadow. In a widget laid
    // out lower than the pill, the pill shrinks to fit.
    const QRectF pill(0, 0, width(), std::min(height(), s.pillHeight));

    const qreal scale = currentScale();
    // Scaling about the pill's centre, not the widget's origin, makes it shrink in place. The
    // shadow, label and focus ring are drawn under the same transform and follow along.
    painter.translate(pill.center());
    painter.scale(scale, scale);
    painter.translate(-pill.center());

    QPainterPath shape;
    shape.addRoundedRect(pill, s.radius, s.radius);
    const QFont font = labelFont();
    const QString label = shownLabel();
    if (m_plain) {
        painter.setPen(QPen(s.plainBorder, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
        painter.setPen(s.plainLabel);
    } else {
        const auto [from, to] = gradientColours();
        // The shadow goes first so that the gradient covers the part lying under the pill.
        painter.drawPixmap(QPointF(0, 0), shadow(pill.size().toSize(), devicePixelRatioF()));
        QLinearGradient gradient(pill.topLeft(), pill.topRight());
        gradient.setColorAt(0, from);
        gradient.setColorAt(1, to);
        painter.fillPath(shape, gradient);
        painter.setPen(s.filledLabel);
    }
    painter.setFont(font);
    painter.drawText(pill, Qt::AlignCenter, label);
    if (showsFocusRing()) {
        painter.setPen(QPen(s.focusRing, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(pill.adjusted(1, 1, -1, -1), s.radius - 1, s.radius - 1);
    }
}

// The returned reference is to the cache itself, so its content changes when a later call needs a
// different shadow.
const QPixmap &DialogActionButton::shadow(const QSize &pillSize, qreal dpr)
{
    const DialogActionButtonStyle &s = buttonStyle();
    const QColor colour = gradientColours().first;
    // The key holds what the picture depends on, apart from the fixed style. The pixel ratio is
    // part of it, so moving to a screen with another ratio redraws the shadow.
    const QString key =
        QStringLiteral("%1x%2@%3/%4").arg(pillSize.width()).arg(pillSize.height()).arg(dpr).arg(colour.rgba());
    if (key == m_shadowKey) {
        return m_shadowCache;
    }
    // A soft shadow without a blur filter: the shape drawn small and scaled up smoothly twice.
    const QSize full(pillSize.width(), pillSize.height() + s.shadowSpace);
    constexpr int kShrink = 6;
    // Very small buttons would divide down to zero and give a null image, hence the minimum of 1.
    QImage small(std::max(1, full.width() / kShrink), std::max(1, full.height() / kShrink),
                 QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    {
        // This scope ends the painter before `small` is read for scaling. The painter shrinks its
        // coordinates, so the shape is given in full-size units.
        QPainter p(&small);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(1.0 / kShrink, 1.0 / kShrink);
        QColor c = colour;
        c.setAlphaF(float(s.shadowAlpha));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // For a pill 200 wide the shape runs from x = 6 to 194. Its bottom is at 4 + height - 3, 1
        // below the pill, and the smoothing spreads it further.
        p.drawRoundedRect(QRectF(s.shadowInset, s.shadowOffset, pillSize.width() - 2.0 * s.shadowInset,
                                 pillSize.height() - s.shadowInset / 2.0),
                          s.radius, s.radius);
    }
    const QSize device = (QSizeF(full) * dpr).toSize();
    // A width of 200 at ratio 1.5 goes from 33 to 66 and then to 300 device pixels. Setting the
    // ratio on the pixmap makes it draw 200 wide again.
    QImage blurred = small.scaled(small.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_shadowCache = QPixmap::fromImage(blurred);
    m_shadowCache.setDevicePixelRatio(dpr);
    m_shadowKey = key;
    return m_shadowCache;
}

} // namespace lumo
