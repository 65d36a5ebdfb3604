/*
 * Paints an outlined button in one accent colour, layering the click ripple, the border and the
 * label in that order. Press handling, focus state and label text come from the base class.
 */
#include "ui/outlined_action_button.h"

#include "ui/click_ripple.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace lumo {

namespace {

struct OutlinedActionButtonStyle {
    QColor accent = paletteFor(ThemeMode::dark).outlineAccent;
    qreal borderWidth = 2;
    qreal radius = 12;
    qreal disabledOpacity = 0.45;
};

const OutlinedActionButtonStyle &buttonStyle()
{
    static const OutlinedActionButtonStyle s;
    return s;
}

} // namespace

OutlinedActionButton::OutlinedActionButton(QString label, QWidget *parent)
    : PageActionButton(std::move(label), /*disabledWithoutAction=*/false, parent)
{
}

void OutlinedActionButton::paintEvent(QPaintEvent *)
{
    const OutlinedActionButtonStyle &s = buttonStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        // Set before any drawing, so ripple, border and label all fade together.
        painter.setOpacity(s.disabledOpacity);
    }
    // The stroke is centred on the path: inset by half of it so the whole border stays visible.
    const QRectF box =
        QRectF(rect()).adjusted(s.borderWidth / 2, s.borderWidth / 2, -s.borderWidth / 2, -s.borderWidth / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, s.radius, s.radius);
    // The ripple gets the same path as the border, so both follow the same rounded corners, and it
    // goes first to stay beneath the outline and text.
    ripple().paint(painter, shape, s.accent);
    // Focus shows as a thicker outline, 3 units instead of 2.
    QPen border(s.accent, showsFocusRing() ? s.borderWidth + 1 : s.borderWidth);
    painter.setPen(border);
    // Keeps drawPath() from filling the shape over the ripple.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    painter.setFont(labelFont());
    painter.setPen(s.accent);
    painter.drawText(box, Qt::AlignCenter, shownLabel());
}

} // namespace lumo
