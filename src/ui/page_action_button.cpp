#include "ui/page_action_button.h"

#include "ui/button_action.h"
#include "ui/click_ripple.h"
#include "ui/layout_helpers.h"

#include <QFontMetrics>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace lumo {

namespace {

constexpr qreal kHeightFraction = 0.05;
constexpr int kLabelPixelSize = 15;

} // namespace

PageActionButton::PageActionButton(QString label, bool disabledWithoutAction, QWidget *parent)
    : PaintedButton(parent), m_disabledWithoutAction(disabledWithoutAction), m_ripple(new ClickRipple(this))
{
    setText(label);
    setEnabled(!disabledWithoutAction);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::pressed, this, [this] {
        // Keyboard activation has no press point: splash from the middle.
        m_ripple->start(m_mousePressPoint.value_or(QRectF(rect()).center()));
        m_mousePressPoint.reset();
    });
    connect(this, &QAbstractButton::clicked, this, [this] { runButtonAction(m_onPressed); });
    auto *watcher = new ContentAreaWatcher(this);
    connect(watcher, &ContentAreaWatcher::changed, this, &PageActionButton::applyContentAreaSize);
    applyContentAreaSize();
}

void PageActionButton::setWidth(std::optional<int> width)
{
    m_width = width;
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
    if (width) {
        // Fixed at the given width, or wider when the label needs it (sizeHint()).
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        resize(sizeHint().width(), height());
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    updateGeometry();
}

void PageActionButton::setMinimumButtonHeight(int height)
{
    m_minimumHeight = std::clamp(height, 0, QWIDGETSIZE_MAX);
    applyContentAreaSize();
}

void PageActionButton::setOnPressed(std::function<void()> onPressed)
{
    m_onPressed = std::move(onPressed);
    if (m_disabledWithoutAction) {
        setEnabled(static_cast<bool>(m_onPressed));
    }
}

QSize PageActionButton::sizeHint() const
{
    return {std::max(m_width.value_or(0), naturalWidth()), height()};
}

// A button never gets narrower than its label needs, so a layout short of room can't cut it.
QSize PageActionButton::minimumSizeHint() const
{
    return sizeHint();
}

int PageActionButton::naturalWidth() const
{
    // In fractions: a width rounded down to whole pixels is what cut "Cihaz Ekle" to "Cihaz E…".
    const qreal labelWidth = QFontMetricsF(labelFont()).horizontalAdvance(text());
    return int(std::ceil(contentWidth(labelWidth))) + 2 * kHorizontalPadding;
}

QString PageActionButton::shownLabel() const
{
    const qreal room = std::max<qreal>(0, width() - 2 * kHorizontalPadding - contentWidth(0));
    return QFontMetricsF(labelFont()).elidedText(text(), Qt::ElideRight, room);
}

QFont PageActionButton::labelFont() const
{
    QFont f = font();
    f.setPixelSize(kLabelPixelSize);
    f.setWeight(QFont::DemiBold);
    return f;
}

void PageActionButton::mousePressEvent(QMouseEvent *event)
{
    m_mousePressPoint = event->position();
    PaintedButton::mousePressEvent(event);
    m_mousePressPoint.reset();
}

void PageActionButton::applyContentAreaSize()
{
    const qreal wanted = std::max<qreal>(screenHeight(this) * kHeightFraction, m_minimumHeight);
    setFixedHeight(int(std::lround(std::clamp<qreal>(wanted, 0, QWIDGETSIZE_MAX))));
    // Content that depends on the content area's width (the trailing gap) moves too.
    updateGeometry();
    update();
}

} // namespace lumo
