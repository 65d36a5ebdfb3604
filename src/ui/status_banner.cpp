/*
 * Paints a rounded banner with a ring at the left and wrapped text beside it. setBanner() stores
 * the state, then starts or stops the spin animation, asks for a new layout and repaints. Height
 * calculation and painting share one cache of wrapped lines, so the banner is as tall as the text
 * it draws. The animation runs only while the banner is visible without a progress, and each of
 * its steps repaints just the ring's box.
 */
#include "ui/status_banner.h"

#include "ui/theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace lumo {

namespace {

struct BannerLook {
    QColor text = paletteFor(ThemeMode::dark).panelText;
    QColor green = paletteFor(ThemeMode::dark).statusOk;
    QColor red = paletteFor(ThemeMode::dark).danger;
    int padding = 12;
    int gap = 12;
    int textPixelSize = 13;
    qreal radius = 12;
    qreal ringStroke = 2.5;
    int spinTurnMs = 1000;
};

// Built on the first call and shared by every banner, so the palette is not assembled again for
// each paint.
const BannerLook &look()
{
    static const BannerLook s;
    return s;
}

} // namespace

// Works in two passes: the layout first finds where each line starts and how long it is, then the
// strings are cut from the text. Empty text or a maxLines of zero or less gives an empty list.
QStringList wrapAndElide(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    if (text.isEmpty() || maxLines <= 0) {
        return lines;
    }
    width = std::max(width, 1);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> spans;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it must be set before the start and
        // length are read.
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    const QFontMetrics metrics(font);
    for (int i = 0; i < spans.size() && i < maxLines; ++i) {
        if (i == maxLines - 1 && spans.size() > maxLines) {
            // The last line allowed takes the rest of the text, cut where it no longer fits.
            lines.append(metrics.elidedText(text.mid(spans[i].first).simplified(), Qt::ElideRight, width));
        } else {
            lines.append(text.mid(spans[i].first, spans[i].second).trimmed());
        }
    }
    return lines;
}

void paintProgressRing(QPainter &painter, const QRectF &ring, const QColor &colour, std::optional<double> progress,
                       qreal spinDegrees, qreal stroke)
{
    QColor track = colour;
    // Replaces whatever alpha the colour had, leaving the track at about 20 % opacity.
    track.setAlpha(50);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(track, stroke));
    painter.drawEllipse(ring);
    painter.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
    if (progress) {
        // drawArc() counts in sixteenths of a degree, with zero at three o'clock and positive
        // angles counter-clockwise. 90 * 16 is therefore the top and a negative span runs
        // clockwise: progress 0.25 gives -1440, a quarter turn.
        painter.drawArc(ring, 90 * 16, -int(std::lround(*progress * 360 * 16)));
    } else {
        // The start angle falls as spinDegrees grows, which turns the arc clockwise: 0 starts at
        // the top, 90 at three o'clock. The arc is always 100 degrees long.
        painter.drawArc(ring, int(std::lround((90 - spinDegrees) * 16)), -100 * 16);
    }
    painter.restore();
}

StatusBanner::StatusBanner(const StatusBannerStyle &style, QWidget *parent)
    : QWidget(parent), m_style(style), m_spin(new QVariantAnimation(this))
{
    // Fixed height together with height-for-width lets a layout take the height from
    // heightForWidth() at the width it assigns.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(look().spinTurnMs);
    // Loops until updateSpinner() stops it.
    m_spin->setLoopCount(-1);
    // Only the ring turns; repainting the text (and what shows through the banner) each frame
    // would be wasted.
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(ringBox()); });
}

void StatusBanner::setBanner(const QString &text, std::optional<double> progress, bool isError)
{
    // Whatever is reported, the arc stays within one turn.
    if (progress) {
        // 1.7 becomes 1, while NaN and both infinities become 0. Doing this before the comparison
        // below matters, because NaN never equals itself and would make every repeated call look
        // like a change.
        progress = std::isfinite(*progress) ? std::clamp(*progress, 0.0, 1.0) : 0.0;
    }
    if (text == m_text && progress == m_progress && isError == m_isError) {
        return;
    }
    if (text != m_text) {
        m_text = text;
        // textWidth() returns at least 1, so -1 can never match and the next wrappedLines() call
        // wraps the new text.
        m_linesWidth = -1;
    }
    m_progress = progress;
    m_isError = isError;
    setAccessibleName(text);
    updateSpinner();
    updateGeometry();
    update();
}

bool StatusBanner::isSpinning() const
{
    return m_spin->state() == QAbstractAnimation::Running;
}

QFont StatusBanner::textFont() const
{
    QFont f = font();
    f.setPixelSize(look().textPixelSize);
    return f;
}

int StatusBanner::textWidth(int width) const
{
    const BannerLook &s = look();
    // What remains after both paddings, the ring's square and the gap: a width of 200 with a
    // 20-unit square leaves 200 - 24 - 20 - 12 = 144.
    return std::max(1, width - 2 * s.padding - m_style.indicatorSide - s.gap);
}

// Holds one width at a time, and the returned reference shows the new lines after a later call
// rewraps. The line limit is not compared because the style is set only in the constructor.
const QStringList &StatusBanner::wrappedLines(int width) const
{
    const QFont font = textFont();
    const int lineWidth = textWidth(width);
    if (lineWidth != m_linesWidth || font != m_linesFont) {
        m_lines = wrapAndElide(m_text, font, lineWidth, m_style.maxLines);
        m_linesWidth = lineWidth;
        m_linesFont = font;
    }
    return m_lines;
}

QRect StatusBanner::ringBox() const
{
    // Must follow the ring's place in paintEvent(), or the animation would repaint the wrong area.
    // With height 64 and side 20 the square starts at (12, 22) and the result is 24 by 24 from
    // (10, 20).
    const int side = m_style.indicatorSide;
    // A margin for the antialiased stroke and the half-pixel centring in paintEvent.
    return QRect(look().padding, (height() - side) / 2, side, side).adjusted(-2, -2, 2, 2);
}

int StatusBanner::heightForWidth(int width) const
{
    const QFont font = textFont();
    // Empty text yields no lines but still reserves the height of one.
    const qsizetype lines = std::max<qsizetype>(1, wrappedLines(width).size());
    const int textHeight = int(lines) * QFontMetrics(font).lineSpacing();
    return 2 * look().padding + std::max(m_style.indicatorSide, textHeight);
}

QSize StatusBanner::sizeHint() const
{
    // Asks for the current width once that exceeds hintWidth, so the suggested height matches the
    // banner as it is laid out now.
    const int w = std::max(width(), m_style.hintWidth);
    return {w, heightForWidth(w)};
}

void StatusBanner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A banner set while hidden did not start its spinner; showing it does.
    updateSpinner();
}

void StatusBanner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateSpinner();
}

void StatusBanner::updateSpinner()
{
    // Turns only while visible and without a progress to show.
    const bool spin = isVisible() && !m_progress;
    if (spin && m_spin->state() != QAbstractAnimation::Running) {
        m_spin->start();
    } else if (!spin) {
        m_spin->stop();
    }
}

void StatusBanner::paintEvent(QPaintEvent *)
{
    const BannerLook &s = look();
    const QColor colour = m_isError ? s.red : s.green;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(m_style.background);
    // The half-unit inset centres the one-unit border on pixels and keeps it inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), s.radius, s.radius);

    const qreal side = m_style.indicatorSide;
    const qreal inset = m_style.ringInset;
    // Real division, unlike ringBox(): height 65 and side 20 give 22.5 here and 22 there.
    const QRectF box(s.padding, (height() - side) / 2, side, side);
    paintProgressRing(painter, box.adjusted(inset, inset, -inset, -inset), colour, m_progress,
                      m_spin->currentValue().toReal(), s.ringStroke);

    const QFont font = textFont();
    painter.setFont(font);
    painter.setPen(s.text);
    const int lineWidth = textWidth(width());
    const QStringList &lines = wrappedLines(width());
    const int lineSpacing = QFontMetrics(font).lineSpacing();
    const qreal left = s.padding + m_style.indicatorSide + s.gap;
    // Centres the block of lines vertically; each line then gets a rectangle one line spacing
    // high.
    qreal y = (height() - lineSpacing * qreal(lines.size())) / 2;
    for (const QString &line : lines) {
        painter.drawText(QRectF(left, y, lineWidth, lineSpacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineSpacing;
    }
}

} // namespace lumo
