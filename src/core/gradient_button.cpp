/*
 * Paints a button by hand and derives its height and trailing gap from the screen helpers.
 * sizeHint() and paintEvent() both measure the row of icon, label and chevron through
 * contentWidth(), so the space asked for matches what is drawn. A mouse press leaves its position
 * for the pressed() slot, which starts the ripple there; a click runs the stored action.
 */
#include "core/gradient_button.h"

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

struct GradientButtonStyle {
    // The gradient runs from the bottom-right corner (`from`) to the top-left one (`to`).
    QColor from = QColor(0xF9, 0x44, 0x3A);
    QColor to = QColor(0xFA, 0x5F, 0x31);
    QColor disabledFrom = QColor(0x61, 0x61, 0x61);
    QColor disabledTo = QColor(0x75, 0x75, 0x75);
    QColor content = Qt::white;
    QColor ripple = Qt::white;
    QColor focusRing = QColor(255, 255, 255, 170);
    qreal radius = 12;
    int iconSize = 18;
    int iconGap = 8;
    int labelPixelSize = 15;
    int trailingIconSize = 20;
    int horizontalPadding = 20;
    // Multiplied by screenHeight(): a value of 800 gives a button 40 high.
    qreal heightFraction = 0.05;
    qreal trailingGapFraction = 0.005;
};

const GradientButtonStyle &buttonStyle()
{
    static const GradientButtonStyle s;
    return s;
}

} // namespace

GradientButton::GradientButton(QString label, QWidget *parent) : PaintedButton(parent), m_ripple(new ClickRipple(this))
{
    setText(label);
    // Matches the still empty m_onPressed; setOnPressed() keeps the two in step from here on.
    setEnabled(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::pressed, this, [this] {
        // Keyboard activation has no press point: splash from the middle.
        m_ripple->start(m_mousePressPoint.value_or(QRectF(rect()).center()));
        m_mousePressPoint.reset();
    });
    // m_onPressed is read at click time, so the action can be replaced without reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] { runButtonAction(m_onPressed); });
    auto *watcher = new ContentAreaWatcher(this);
    connect(watcher, &ContentAreaWatcher::changed, this, &GradientButton::applyContentAreaSize);
    applyContentAreaSize();
}

void GradientButton::setWidth(std::optional<int> width)
{
    m_width = width;
    if (width) {
        setFixedWidth(std::clamp(*width, 0, QWIDGETSIZE_MAX));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else {
        // setFixedWidth() pins both the minimum and the maximum, so both are released here;
        // otherwise the button would keep its old width.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    updateGeometry();
}

void GradientButton::setShowTrailingIcon(bool show)
{
    m_showTrailingIcon = show;
    updateGeometry();
    update();
}

void GradientButton::setIcon(std::optional<Glyph> icon)
{
    m_icon = icon;
    updateGeometry();
    update();
}

void GradientButton::setOnPressed(std::function<void()> onPressed)
{
    m_onPressed = std::move(onPressed);
    setEnabled(static_cast<bool>(m_onPressed));
}

QSize GradientButton::sizeHint() const
{
    // Measures the whole label, before any eliding. A label 100 wide with an icon and no chevron
    // asks for 100 + 18 + 8 + 2 * 20 = 166.
    const int labelWidth = QFontMetrics(labelFont()).horizontalAdvance(text());
    const int natural = int(std::ceil(contentWidth(labelWidth))) + 2 * buttonStyle().horizontalPadding;
    return {m_width.value_or(natural), height()};
}

QSize GradientButton::minimumSizeHint() const
{
    // Zero lets a layout squeeze the button below its hint; paintEvent() then elides the label.
    return {m_width.value_or(0), height()};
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
    m_ripple->paint(painter, shape, s.ripple);
    if (showsFocusRing()) {
        painter.setPen(QPen(s.focusRing, 2));
        painter.setBrush(Qt::NoBrush);
        // The inset of 1 is half the pen width, which keeps the whole stroke inside the widget;
        // the radius shrinks with it so the ring follows the outer corner.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), s.radius - 1, s.radius - 1);
    }

    const QFont font = labelFont();
    const QFontMetrics metrics(font);
    // contentWidth(0) is everything except the label. A box 200 wide with only an icon leaves 200
    // - 40 - 26 = 134 for the text.
    const qreal room = std::max<qreal>(0, box.width() - 2 * s.horizontalPadding - contentWidth(0));
    const QString label = metrics.elidedText(text(), Qt::ElideRight, int(room));
    // Measured again after eliding, so the row is centred by what is really drawn.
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

void GradientButton::mousePressEvent(QMouseEvent *event)
{
    // The base handler emits pressed() before it returns, so the point must be stored first. The
    // reset afterwards covers presses that emit nothing, such as a right click, whose point would
    // otherwise be used by a later keyboard press.
    m_mousePressPoint = event->position();
    PaintedButton::mousePressEvent(event);
    m_mousePressPoint.reset();
}

void GradientButton::applyContentAreaSize()
{
    const qreal wanted = screenHeight(this) * buttonStyle().heightFraction;
    setFixedHeight(int(std::lround(std::clamp<qreal>(wanted, 0, QWIDGETSIZE_MAX))));
    // The trailing gap follows the content area's width.
    updateGeometry();
    update();
}

QFont GradientButton::labelFont() const
{
    QFont f = font();
    f.setPixelSize(buttonStyle().labelPixelSize);
    f.setWeight(QFont::DemiBold);
    return f;
}

qreal GradientButton::trailingGap() const
{
    return screenWidth(this) * buttonStyle().trailingGapFraction;
}

// Adds the same widths by which paintEvent() advances x, so a change to the row has to be made in
// both places.
qreal GradientButton::contentWidth(int labelWidth) const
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
