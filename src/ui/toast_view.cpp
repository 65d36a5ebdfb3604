/*
 * Lays out, animates and paints one toast card. relayout() works out the resting rectangle from
 * the message and the parent's size, onProgress() turns m_progress into the widget's position, and
 * paintEvent() reads the same m_progress for opacity and scale. One animation serves both ways:
 * dismiss() runs it backwards, and onAnimationFinished() then hides the view and calls the owner's
 * callback.
 */
#include "ui/toast_view.h"

#include "ui/animation_curves.h"
#include "ui/glyphs.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace lumo {

namespace {

// Card metrics in logical units.
constexpr int kPadding = 14;
constexpr int kIconBox = 36;
constexpr int kIconGlyph = 22;
constexpr int kIconGap = 12;
constexpr int kCloseSize = 22;
constexpr int kCloseInset = 8;
constexpr int kCloseGap = 8;
constexpr int kTitleGap = 3;
constexpr qreal kCardRadius = 14;
constexpr qreal kIconRadius = 10;
// The widget is a little larger than the card so the ease-out-back overshoot isn't clipped.
constexpr int kPaintMargin = 4;
// Everything beside the text: 14 + 36 + 12 + 8 + 22 + 8 = 100, so a 440 wide card leaves 340 for a
// line.
constexpr int kChromeWidth = kPadding + kIconBox + kIconGap + kCloseGap + kCloseSize + kCloseInset;
// More than six lines of the widest card can hold; keeps a huge message from costing a long layout.
constexpr qsizetype kMaxLaidOutChars = 4000;

// Shares of the card's own size, so a 280 wide card starts 56 units to the right of its resting
// place.
constexpr qreal kSlideX = 0.2;
constexpr qreal kSlideY = 0.22;
constexpr qreal kStartScale = 0.85;

struct ToastStyle {
    QColor card = paletteFor(ThemeMode::dark).toastSurface;
    QColor message = paletteFor(ThemeMode::dark).panelTitle;
    QColor close = withAlpha(paletteFor(ThemeMode::dark).panelTitle, 150);
    QColor closeHovered = paletteFor(ThemeMode::dark).panelTitle;
    int borderAlpha = 150;
    int iconTintAlpha = 40;
};

const ToastStyle &toastStyle()
{
    static const ToastStyle s;
    return s;
}

const QEasingCurve &opacityCurve()
{
    static const QEasingCurve curve = curves::easeOut();
    return curve;
}

const QEasingCurve &slideCurve()
{
    static const QEasingCurve curve = curves::easeOutCubic();
    return curve;
}

const IntervalTween &scaleTween()
{
    static const IntervalTween tween{kStartScale, 1, 0, 1, curves::easeOutBack()};
    return tween;
}

// A laid-out line's range includes the space or separator it broke at; left in, it would widen the
// line as measured in relayout().
QString withoutTrailingBreaks(QString line)
{
    while (!line.isEmpty() && (line.back().isSpace() || line.back() == QChar::LineSeparator)) {
        line.chop(1);
    }
    return line;
}

} // namespace

ToastCloseButton::ToastCloseButton(QWidget *parent) : PaintedButton(parent)
{
    setToolTip(QStringLiteral("Kapat"));
    setAccessibleName(QStringLiteral("Kapat"));
    // A passing notice never takes focus from what the user is working in; it leaves by itself and
    // assistive tools can still press the button by its name.
    setFocusPolicy(Qt::NoFocus);
}

void ToastCloseButton::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
}

ToastView::ToastView(QString message, ToastType type, ToastPlacement placement, QWidget *parent)
    : QWidget(parent), m_message(std::move(message)), m_type(type), m_placement(placement)
{
    setObjectName(QStringLiteral("toast"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(toastKind(m_type).title);
    setAccessibleDescription(m_message);

    m_titleFont = font();
    m_titleFont.setPixelSize(12);
    m_titleFont.setBold(true);
    m_messageFont = font();
    m_messageFont.setPixelSize(13);

    m_closeButton = new ToastCloseButton(this);
    m_closeButton->resize(kCloseSize, kCloseSize);
    connect(m_closeButton, &QAbstractButton::clicked, this, &ToastView::dismiss);

    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(int(kAnimationDuration.count()));
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { onProgress(value.toReal()); });
    connect(m_animation, &QAbstractAnimation::finished, this, &ToastView::onAnimationFinished);

    m_dismissTimer.setSingleShot(true);
    connect(&m_dismissTimer, &QTimer::timeout, this, &ToastView::dismiss);

    // Needs the fonts and the close button to exist, since it leads through relayout() to
    // onProgress(). Progress is still 0, so the card is placed where its slide begins.
    followParent();
    m_animation->start();
    m_dismissTimer.start(m_duration);
}

void ToastView::setDuration(std::chrono::milliseconds duration)
{
    // Negative values become 0, which dismisses on a later pass of the event loop, not inside this
    // call.
    m_duration = std::max(duration, std::chrono::milliseconds(0));
    if (!m_isDismissing) {
        m_dismissTimer.start(m_duration);
    }
}

QAbstractButton *ToastView::closeButton() const
{
    return m_closeButton;
}

void ToastView::dismiss()
{
    // The timer, the close button and a click on the card can all arrive; the first one wins, so
    // the exit isn't restarted.
    if (m_isDismissing) {
        return;
    }
    m_isDismissing = true;
    m_dismissTimer.stop();
    // Mid-entrance this turns around where it is; after it, a stopped backward run starts at the end.
    m_animation->setDirection(QAbstractAnimation::Backward);
    if (m_animation->state() != QAbstractAnimation::Running) {
        m_animation->start();
    }
}

QStringList ToastView::messageLines(const QString &message, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    if (message.isEmpty() || maxLines <= 0) {
        return lines;
    }
    width = std::max(width, 1);
    // Measured on the original message, so the ellipsis also appears when the first 4000
    // characters fit.
    const bool isCut = message.size() > kMaxLaidOutChars;
    QString text = message.left(kMaxLaidOutChars);
    // The pair goes first, otherwise a carriage return plus newline would count as two breaks.
    // QTextLayout starts a new line at a line separator, not at a newline character.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);

    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks inside a word when it's wider than the line, so a long path can't run into the close
    // button.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> laidOut;
    // One line more than shown tells whether anything was left over.
    while (laidOut.size() <= maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        laidOut.append(line);
    }
    layout.endLayout();

    const qsizetype shown = std::min<qsizetype>(laidOut.size(), maxLines);
    for (qsizetype i = 0; i < shown; ++i) {
        lines.append(withoutTrailingBreaks(text.mid(laidOut[i].textStart(), laidOut[i].textLength())));
    }
    if (laidOut.size() > maxLines || isCut) {
        const QFontMetrics metrics(font);
        // Too wide with the ellipsis appended: elidedText cuts the line and ends it in one.
        lines.back() = metrics.elidedText(lines.back() + QChar(0x2026), Qt::ElideRight, width);
    }
    return lines;
}

bool ToastView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        followParent();
        break;
    case QEvent::Show:
        relayout();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void ToastView::followParent()
{
    // Without this a former overlay would keep triggering relayout() after the view moved to
    // another parent.
    if (m_host) {
        disconnect(m_host, nullptr, this, nullptr);
    }
    m_host = qobject_cast<OverlayHost *>(parentWidget());
    if (m_host) {
        connect(m_host, &OverlayHost::resized, this, &ToastView::relayout);
    }
    relayout();
}

void ToastView::relayout()
{
    const QFontMetrics titleMetrics(m_titleFont);
    const QFontMetrics messageMetrics(m_messageFont);
    const QString &title = toastKind(m_type).title;

    const QSize area = parentWidget() != nullptr ? parentWidget()->size() : QSize(kMaxWidth + 2 * kEdgeMargin, 0);
    int natural = titleMetrics.horizontalAdvance(title);
    for (const QString &line : messageLines(m_message, m_messageFont, kMaxWidth - kChromeWidth)) {
        natural = std::max(natural, messageMetrics.horizontalAdvance(line));
    }
    // A widest line of 200 gives 100 + 200 + 1 = 301, while a short one is raised to 280. The
    // spare unit leaves room for rounding in the measured width.
    int width = std::clamp(kChromeWidth + natural + 1, kMinWidth, kMaxWidth);
    // A window narrower than the card still gets the whole card inside it.
    width = std::min(width, std::max(area.width() - 2 * kEdgeMargin, kChromeWidth + 40));

    // Wrapped again because the final width can be smaller than the one measured with. paintCard()
    // draws exactly these lines.
    m_lines = messageLines(m_message, m_messageFont, width - kChromeWidth);
    const int textHeight = titleMetrics.height() + (m_lines.isEmpty() ? 0 : kTitleGap) +
                           int(m_lines.size()) * messageMetrics.lineSpacing();
    const int height = 2 * kPadding + std::max(kIconBox, textHeight);

    const int x = area.width() - kEdgeMargin - width;
    // Clear of the controls the window keeps in that corner (a title bar's buttons, a tool row).
    const int top = std::max(kEdgeMargin, m_host ? m_host->toastTopInset(x, x + width) : 0);
    const int bottom = std::max(kEdgeMargin, m_host ? m_host->toastBottomInset(x, x + width) : 0);
    const int y = m_placement == ToastPlacement::topRight ? top : area.height() - bottom - height;
    const QRect card(x, y, width, height);
    // A move alone keeps the cached picture. Message and fonts are fixed after construction, so an
    // equal size means equal lines.
    if (card.size() != m_restingCard.size()) {
        m_cardCache = QPixmap();
    }
    m_restingCard = card;
    // Reapplies the current progress, so a resize during the slide doesn't make the card jump to
    // its end.
    onProgress(m_progress);
}

QRect ToastView::cardRectInWidget() const
{
    return QRect(QPoint(kPaintMargin, kPaintMargin), m_restingCard.size());
}

void ToastView::onProgress(qreal progress)
{
    m_progress = std::clamp(progress, 0.0, 1.0);
    // Share of the slide still to go: 1 at the start, 0 at rest. A 300 by 64 card at the top
    // starts 60 right of and 14 above its resting place; at the bottom the vertical part is
    // mirrored.
    const qreal away = 1 - slideCurve().valueForProgress(m_progress);
    const qreal dx = kSlideX * m_restingCard.width() * away;
    const qreal dy = kSlideY * m_restingCard.height() * away * (m_placement == ToastPlacement::topRight ? -1 : 1);
    const QRect card = m_restingCard.translated(qRound(dx), qRound(dy));
    setGeometry(card.adjusted(-kPaintMargin, -kPaintMargin, kPaintMargin, kPaintMargin));
    const QRect inWidget = cardRectInWidget();
    // QRect::right() is one less than left plus width, hence the + 1. With a 300 wide card the
    // button lands at x = 303 + 1 - 8 - 22 = 274.
    m_closeButton->move(inWidget.right() + 1 - kCloseInset - kCloseSize, inWidget.top() + kCloseInset);
    // Opacity and scale can change while the rounded position doesn't, so the repaint is asked for
    // explicitly.
    update();
}

void ToastView::onAnimationFinished()
{
    // The entrance ends here too and must leave the card standing; the second flag limits the
    // callback to one call.
    if (!m_isDismissing || m_hasDismissed) {
        return;
    }
    m_hasDismissed = true;
    hide();
    // Last thing touched: onDismiss may delete this view.
    const std::function<void()> onDismiss = m_onDismiss;
    // The local copy keeps the callable alive even if it deletes the view that holds the original.
    if (onDismiss) {
        onDismiss();
    }
}

void ToastView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    const qreal opacity = std::clamp(opacityCurve().valueForProgress(m_progress), 0.0, 1.0);
    if (opacity <= 0 || m_restingCard.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity);
    const QRectF card = cardRectInWidget();
    const qreal scale = scaleTween().valueAt(m_progress);
    // Moves the origin to the card's centre and back, so the card grows from its middle, not from
    // a corner.
    painter.translate(card.center());
    painter.scale(scale, scale);
    painter.translate(-card.center());

    const qreal ratio = devicePixelRatioF();
    // Text and shapes are drawn once and reused while the card animates. The pixmap holds device
    // pixels: at a ratio of 1.5 a 300 by 64 card takes 450 by 96, and another ratio needs a new
    // one.
    if (m_cardCache.isNull() || !qFuzzyCompare(m_cardCache.devicePixelRatio(), ratio)) {
        m_cardCache = QPixmap((QSizeF(card.size()) * ratio).toSize());
        m_cardCache.setDevicePixelRatio(ratio);
        m_cardCache.fill(Qt::transparent);
        QPainter cachePainter(&m_cardCache);
        paintCard(cachePainter, card.size().toSize());
    }
    painter.drawPixmap(card.topLeft(), m_cardCache);

    // Kept out of the cache because its colour follows the hover state. The box shrinks from 22 to
    // 12 units.
    const QRectF closeBox = QRectF(m_closeButton->geometry()).adjusted(5, 5, -5, -5);
    paintGlyph(painter, Glyph::close, closeBox,
               m_closeButton->isHovered() || m_closeButton->isDown() ? toastStyle().closeHovered : toastStyle().close);
}

void ToastView::paintCard(QPainter &painter, const QSize &size) const
{
    const ToastKind &kind = toastKind(m_type);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    QColor border = kind.accent;
    border.setAlpha(toastStyle().borderAlpha);
    painter.setPen(QPen(border, 1));
    painter.setBrush(toastStyle().card);
    // Half a unit inward, so the one unit wide border isn't cut off at the pixmap's edge.
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius,
                            kCardRadius);

    const QRectF iconBox(kPadding, kPadding, kIconBox, kIconBox);
    QColor tint = kind.accent;
    tint.setAlpha(toastStyle().iconTintAlpha);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(iconBox, kIconRadius, kIconRadius);
    const qreal glyphInset = (kIconBox - kIconGlyph) / 2.0;
    paintGlyph(painter, kind.glyph, iconBox.adjusted(glyphInset, glyphInset, -glyphInset, -glyphInset), kind.accent);

    const int textLeft = kPadding + kIconBox + kIconGap;
    const int textWidth = size.width() - kChromeWidth;
    const QFontMetrics titleMetrics(m_titleFont);
    painter.setFont(m_titleFont);
    painter.setPen(kind.accent);
    painter.drawText(QPointF(textLeft, kPadding + titleMetrics.ascent()),
                     titleMetrics.elidedText(kind.title, Qt::ElideRight, textWidth));

    const QFontMetrics messageMetrics(m_messageFont);
    painter.setFont(m_messageFont);
    painter.setPen(toastStyle().message);
    qreal baseline = kPadding + titleMetrics.height() + kTitleGap + messageMetrics.ascent();
    for (const QString &line : m_lines) {
        painter.drawText(QPointF(textLeft, baseline), line);
        baseline += messageMetrics.lineSpacing();
    }
}

void ToastView::mousePressEvent(QMouseEvent *event)
{
    // The margin around the card doesn't count. Accepting the event keeps it from travelling on to
    // the parent.
    m_isPressed = event->button() == Qt::LeftButton && cardRectInWidget().contains(event->position().toPoint());
    event->accept();
}

void ToastView::mouseReleaseEvent(QMouseEvent *event)
{
    // Press and release both have to land on the card, so dragging off before letting go cancels
    // the click.
    const bool isClick =
        m_isPressed && event->button() == Qt::LeftButton && cardRectInWidget().contains(event->position().toPoint());
    m_isPressed = false;
    event->accept();
    if (isClick) {
        dismiss();
    }
}

} // namespace lumo
