/*
 * Draws an outlined button with a centred label and a click ripple, and sizes it from the content
 * area. The height is recomputed whenever the content area watcher reports a change, and both size
 * hints return that height. A mouse press leaves its position for the pressed() handler, which
 * starts the ripple there; a click runs the stored action.
 */
#include "core/outlined_action_button.h"

#include "core/button_action.h"
#include "core/click_ripple.h"
#include "core/layout_helpers.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace lumo {

namespace {

struct OutlinedActionButtonStyle {
    QColor accent = QColor(0xCD, 0x5D, 0x37); // border, label and ripple
    qreal borderWidth = 2;
    qreal radius = 12;
    int labelPixelSize = 15;
    int horizontalPadding = 20;
    qreal disabledOpacity = 0.45;
    qreal heightFraction = 0.05;
};

const OutlinedActionButtonStyle &buttonStyle()
{
    static const OutlinedActionButtonStyle s;
    return s;
}

} // namespace

OutlinedActionButton::OutlinedActionButton(QString label, QWidget *parent)
    : PaintedButton(parent), m_ripple(new ClickRipple(this))
{
    setText(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::pressed, this, [this] {
        // A press without a mouse position, such as one from the keyboard, starts the ripple at
        // the centre.
        m_ripple->start(m_mousePressPoint.value_or(QRectF(rect()).center()));
        m_mousePressPoint.reset();
    });
    connect(this, &QAbstractButton::clicked, this, [this] { runButtonAction(m_onPressed); });
    auto *watcher = new ContentAreaWatcher(this);
    connect(watcher, &ContentAreaWatcher::changed, this, &OutlinedActionButton::applyContentAreaSize);
    applyContentAreaSize();
}

void OutlinedActionButton::setWidth(std::optional<int> width)
{
    m_width = width;
    if (width) {
        setFixedWidth(std::clamp(*width, 0, QWIDGETSIZE_MAX));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else {
        // setFixedWidth() set both the minimum and the maximum, so both are released before the
        // button can stretch again.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    updateGeometry();
}

void OutlinedActionButton::setOnPressed(std::function<void()> onPressed)
{
    m_onPressed = std::move(onPressed);
}

QSize OutlinedActionButton::sizeHint() const
{
    // Measured with the font paintEvent() draws with, so a button of this width has room for the
    // label between its two paddings.
    const int natural = QFontMetrics(labelFont()).horizontalAdvance(text()) + 2 * buttonStyle().horizontalPadding;
    return {m_width.value_or(natural), height()};
}

QSize OutlinedActionButton::minimumSizeHint() const
{
    return {m_width.value_or(0), height()};
}

void OutlinedActionButton::paintEvent(QPaintEvent *)
{
    const OutlinedActionButtonStyle &s = buttonStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(s.disabledOpacity);
    }
    // The stroke is centred on the path: inset by half of it so the whole border stays visible.
    const QRectF box =
        QRectF(rect()).adjusted(s.borderWidth / 2, s.borderWidth / 2, -s.borderWidth / 2, -s.borderWidth / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, s.radius, s.radius);
    // Painted before the outline and label so that both stay on top of the ripple.
    m_ripple->paint(painter, shape, s.accent);
    QPen border(s.accent, showsFocusRing() ? s.borderWidth + 1 : s.borderWidth);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    const QFont font = labelFont();
    const QFontMetrics metrics(font);
    // A button 200 wide leaves 160 for the label; a longer one ends in an ellipsis. Below 40 the
    // room is held at 0 instead of going negative.
    const QString label = metrics.elidedText(text(), Qt::ElideRight, std::max(0, width() - 2 * s.horizontalPadding));
    painter.setFont(font);
    painter.setPen(s.accent);
    painter.drawText(box, Qt::AlignCenter, label);
}

void OutlinedActionButton::mousePressEvent(QMouseEvent *event)
{
    // Stored before the base class runs, because pressed() is emitted from inside that call. The
    // reset afterwards covers presses that emit nothing, such as a right click; a later keyboard
    // press would otherwise ripple from the old point.
    m_mousePressPoint = event->position();
    PaintedButton::mousePressEvent(event);
    m_mousePressPoint.reset();
}

void OutlinedActionButton::applyContentAreaSize()
{
    const qreal wanted = screenHeight(this) * buttonStyle().heightFraction;
    // A content area 900 high gives 45. Clamping comes before rounding so that the value fits a
    // widget's height.
    setFixedHeight(int(std::lround(std::clamp<qreal>(wanted, 0, QWIDGETSIZE_MAX))));
}

QFont OutlinedActionButton::labelFont() const
{
    QFont f = font();
    f.setPixelSize(buttonStyle().labelPixelSize);
    f.setWeight(QFont::DemiBold);
    return f;
}

} // namespace lumo
