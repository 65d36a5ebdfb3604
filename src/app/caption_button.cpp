/*
 * Paints the flat buttons of the title bar: the window buttons and the one for updates. Both read
 * their hovered and pressed state afresh in paintEvent(), lay a highlight over the whole button
 * when either holds, and draw glyph and text on top in the colours of appStyle(). When idle they
 * fill nothing, so the title bar shows through.
 */
#include "app/caption_button.h"

#include "app/app_style.h"

#include <QPainter>

namespace lumo {

namespace {

constexpr qreal kGlyphBox = 24; // caption glyphs take 10 of these 24 units, like the system's

} // namespace

CaptionButton::CaptionButton(Glyph glyph, const QString &toolTip, Kind kind, QWidget *parent)
    : PaintedButton(parent), m_glyph(glyph), m_kind(kind)
{
    setFixedSize(kWidth, kHeight);
    // Window buttons don't take the keyboard focus away from the page.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setToolTip(toolTip);
}

void CaptionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (isHovered() || isDown()) {
        const AppStyle &s = appStyle();
        // Close is tested first, so it stays red while pressed and is darkened below; other
        // buttons use captionPressed when down, even though the pointer is usually over them too.
        QColor highlight = m_kind == Kind::close ? s.closeHover : isDown() ? s.captionPressed : s.captionHover;
        if (m_kind == Kind::close && isDown()) {
            highlight = highlight.darker(115);
        }
        painter.fillRect(rect(), highlight);
    }
    // Centres the glyph box in the button: for 46 x 32 the centres are (23, 16) and (12, 12),
    // which moves the box to (11, 4).
    const QRectF box(QPointF(0, 0), QSizeF(kGlyphBox, kGlyphBox));
    paintGlyph(painter, m_glyph, box.translated(QRectF(rect()).center() - box.center()), appStyle().captionGlyph);
}

UpdateButton::UpdateButton(QWidget *parent) : PaintedButton(parent)
{
    setFixedSize(kWidth, kHeight);
    // Reached with Tab (a click leaves the focus where it was); the window buttons stay out of the chain.
    setFocusPolicy(Qt::TabFocus);
    setText(QStringLiteral("Guncelle"));
    setAccessibleName(text());
    QFont labelFont = font();
    labelFont.setPixelSize(11);
    labelFont.setWeight(QFont::DemiBold);
    // Set on the widget, because paintEvent() both measures and draws the label with font().
    setFont(labelFont);
}

void UpdateButton::paintEvent(QPaintEvent *)
{
    constexpr qreal kIcon = 18;
    constexpr qreal kGap = 4;
    QPainter painter(this);
    if (isHovered() || isDown()) {
        painter.fillRect(rect(), isDown() ? appStyle().updatePressed : appStyle().updateHover);
    }
    const QFontMetricsF metrics(font());
    const qreal textWidth = metrics.horizontalAdvance(text());
    // Icon, gap and label are centred as one group: a label 46 wide makes 18 + 4 + 46 = 68, so in
    // 92 the icon starts at 12 and the text at 34.
    const qreal left = (width() - (kIcon + kGap + textWidth)) / 2;
    paintGlyph(painter, Glyph::update, QRectF(left, (height() - kIcon) / 2, kIcon, kIcon), appStyle().captionGlyph);
    painter.setPen(appStyle().captionGlyph);
    painter.setFont(font());
    painter.drawText(QRectF(left + kIcon + kGap, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    // Inset by 1 at the sides and 3 above and below, which leaves a ring area of 90 x 26.
    paintFocusRing(painter, QRectF(rect()).adjusted(1, 3, -1, -3), 6, appStyle().captionGlyph);
}

} // namespace lumo
