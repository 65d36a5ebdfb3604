/*
 * Paints the title strip and turns mouse input on it into window moves or signals. In the drag
 * area a press records where the pointer and the window were, later moves are measured against
 * that record, and a release or double click ends the gesture. The bar around it passes button
 * clicks and the double click on as signals and leaves the window alone. Window state comes in
 * from outside through two setters: one swaps the maximise and restore buttons, the other stops
 * dragging.
 */
#include "app/title_bar.h"

#include "app/app_style.h"
#include "app/caption_button.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace lumo {

namespace {

// Widths add up from the left edge: the logo spans 12 to 44, and the title starts at 12 + 32 + 10
// = 54.
constexpr int kLogoLeft = 12;
constexpr int kLogoSize = 32;
constexpr qreal kLogoRadius = 8;
constexpr int kTitleGap = 10;

} // namespace

TitleDragArea::TitleDragArea(QWidget *parent) : QWidget(parent), m_logo(QStringLiteral(":/images/logo.png"))
{
    setObjectName(QStringLiteral("titleDragArea"));
    // This name is also the visible title: paintEvent() draws accessibleName(), so changing it
    // changes both.
    setAccessibleName(QStringLiteral("Lumo Desktop"));
    QFont titleFont = font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    setFont(titleFont);
    // Fills the bar's full height: it has no size hint of its own, and the whole strip must drag.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TitleDragArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF logoBox(kLogoLeft, (height() - kLogoSize) / 2.0, kLogoSize, kLogoSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(appStyle().logoShade);
    painter.drawRoundedRect(logoBox, kLogoRadius, kLogoRadius);
    if (!m_logo.isNull()) {
        // The picture is inset by one pixel, which leaves a rim of the shade around it. The clip
        // radius shrinks by the same pixel, so both curves share a centre.
        const QRectF inner = logoBox.adjusted(1, 1, -1, -1);
        QPainterPath clip;
        clip.addRoundedRect(inner, kLogoRadius - 1, kLogoRadius - 1);
        painter.save();
        painter.setClipPath(clip);
        // Cover: crop the logo's middle to a square.
        const qreal side = std::min(m_logo.width(), m_logo.height());
        // A 100 x 60 logo gives side 60 and a source starting at (20, 0), so 20 columns are cut
        // from the left and from the right.
        const QRectF source((m_logo.width() - side) / 2, (m_logo.height() - side) / 2, side, side);
        painter.drawPixmap(inner, m_logo, source);
        painter.restore();
    }

    const QRectF textBox(logoBox.right() + kTitleGap, 0, width() - logoBox.right() - kTitleGap, height());
    const QString title = accessibleName();
    painter.setFont(font());
    painter.setPen(appStyle().titleShadow);
    // The shadow is drawn first and one pixel lower, so the title itself lands on top of it.
    painter.drawText(textBox.translated(0, 1), Qt::AlignVCenter | Qt::AlignLeft, title);
    painter.setPen(appStyle().title);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, title);
}

void TitleDragArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_movingByHand = false;
    // Screen coordinates are needed because this widget travels with the window: a local position
    // would hardly change during a drag.
    m_pressGlobal = event->globalPosition().toPoint();
    m_startWindowPos = window()->pos();
    event->accept();
}

void TitleDragArea::mouseMoveEvent(QMouseEvent *event)
{
    // The button is checked again because m_pressed stays set if the release never arrived here.
    // Full screen is tested on each move, so entering it in the middle of a drag stops the
    // movement.
    if (!m_pressed || m_fullScreen || !event->buttons().testFlag(Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint delta = event->globalPosition().toPoint() - m_pressGlobal;
    if (m_movingByHand) {
        // Measured from the press, not from the last move, so no error builds up. With the window
        // at (100, 100) and the pointer 30 right and 15 down of the press, it goes to (130, 115).
        window()->move(m_startWindowPos + delta);
        return;
    }
    // Only a real drag moves the window, so that clicks and double clicks reach us untouched.
    if (delta.manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    // There is no handle before the window has a native one, and startSystemMove() returns false
    // where the platform doesn't support it. Both cases fall through to moving by hand.
    QWindow *handle = window()->windowHandle();
    if (handle != nullptr && handle->startSystemMove()) {
        // The window manager owns the pointer until the drag ends.
        m_pressed = false;
        return;
    }
    // From now on the drag threshold is skipped, so the window can also be brought back close to
    // its starting point.
    m_movingByHand = true;
    window()->move(m_startWindowPos + delta);
}

void TitleDragArea::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressed = false;
    m_movingByHand = false;
    QWidget::mouseReleaseEvent(event);
}

void TitleDragArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Qt delivers the double click in place of the second press, so no new start position was
    // recorded. With the flag cleared, moves made while the button is still held can't drag the
    // window.
    m_pressed = false;
    event->accept();
    Q_EMIT doubleClicked();
}

TitleBar::TitleBar(QWidget *parent)
    : QWidget(parent), m_dragArea(new TitleDragArea(this)), m_update(new UpdateButton(this)),
      m_minimize(new CaptionButton(Glyph::minimize, QStringLiteral("Simge durumuna kucult"),
                                   CaptionButton::Kind::normal, this)),
      m_maximize(new CaptionButton(Glyph::maximize, QStringLiteral("Ekrani kapla"), CaptionButton::Kind::normal, this)),
      m_restore(new CaptionButton(Glyph::restore, QStringLiteral("Geri yukle"), CaptionButton::Kind::normal, this)),
      m_close(new CaptionButton(Glyph::close, QStringLiteral("Kapat"), CaptionButton::Kind::close, this))
{
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_update->setObjectName(QStringLiteral("updateButton"));
    m_minimize->setObjectName(QStringLiteral("minimizeButton"));
    m_maximize->setObjectName(QStringLiteral("maximizeButton"));
    m_restore->setObjectName(QStringLiteral("restoreButton"));
    m_close->setObjectName(QStringLiteral("closeButton"));
    // Matches a window that starts out normal. The layout gives hidden widgets no room, so the
    // maximise and restore buttons take turns in one place.
    m_restore->hide();

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The only item with a stretch factor: it takes the spare width and pushes the buttons to the
    // right edge.
    row->addWidget(m_dragArea, 1);
    row->addWidget(m_update);
    row->addWidget(m_minimize);
    row->addWidget(m_maximize);
    row->addWidget(m_restore);
    row->addWidget(m_close);

    connect(m_dragArea, &TitleDragArea::doubleClicked, this, &TitleBar::dragAreaDoubleClicked);
    connect(m_update, &QAbstractButton::clicked, this, &TitleBar::checkUpdateRequested);
    connect(m_minimize, &QAbstractButton::clicked, this, &TitleBar::minimizeClicked);
    connect(m_maximize, &QAbstractButton::clicked, this, &TitleBar::maximizeClicked);
    connect(m_restore, &QAbstractButton::clicked, this, &TitleBar::restoreClicked);
    connect(m_close, &QAbstractButton::clicked, this, &TitleBar::closeClicked);
}

void TitleBar::setWindowMaximized(bool maximized)
{
    m_maximize->setVisible(!maximized);
    m_restore->setVisible(maximized);
}

void TitleBar::setWindowFullScreen(bool fullScreen)
{
    m_dragArea->setWindowFullScreen(fullScreen);
}

// The bar paints beneath its children, and the drag area fills no background, so the gradient
// shows through around the logo and title. The edge line goes on last, over the gradient's bottom
// row (y = 31 at a height of 32).
void TitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, appStyle().titleBarTop);
    background.setColorAt(0.45, appStyle().titleBarMiddle);
    background.setColorAt(1, appStyle().titleBarBottom);
    painter.fillRect(rect(), background);
    painter.fillRect(QRect(0, height() - 1, width(), 1), appStyle().titleBarEdge);
}

} // namespace lumo
