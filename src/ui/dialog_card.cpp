/*
 * Paints and builds the shared parts of the dialog cards: body, badge, icon, labels, answer row
 * and the arrangement of a question card. Values that aren't passed in come mostly from the one
 * constant look object, and no other state is kept. The two paint functions leave the painter's
 * state as they found it. The make functions return new objects, owned by the given parent or by
 * whatever layout they are added to later.
 */
#include "ui/dialog_card.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lumo {

const DialogCardLook &dialogCardLook()
{
    // Built on first use, so the palette is read once and every later call shares the same object.
    static const DialogCardLook look;
    return look;
}

QString dialogScrollBarStyle(const QColor &handle)
{
    return QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
                          "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 24px; }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
        .arg(cssColour(handle));
}

void paintDialogCard(QPainter &painter, const QRect &rect)
{
    const DialogCardLook &s = dialogCardLook();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(s.cardBorder, 1));
    painter.setBrush(s.card);
    // A pen 1 wide straddles its path, so the half-unit inset keeps the outline inside the rect:
    // at width 100 the path runs from 0.5 to 99.5 and the stroke from 0 to 100.
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), s.cardRadius, s.cardRadius);
    painter.restore();
}

QRectF paintDialogBadge(QPainter &painter, const QRect &rect, const QColor &accent)
{
    const DialogCardLook &s = dialogCardLook();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = accent;
    // This replaces the accent's own alpha; 38 of 255 is about 15 % opacity.
    tint.setAlpha(s.badgeAlpha);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(rect, s.badgeRadius, s.badgeRadius);
    painter.restore();
    const qreal half = s.badgeIconSize / 2.0;
    // In a 64-unit square at the origin the 30-unit icon box starts at 32 - 15 = 17 on both axes.
    return {QRectF(rect).center() - QPointF(half, half), QSizeF(s.badgeIconSize, s.badgeIconSize)};
}

QLabel *makeDialogIcon(Glyph glyph, const QColor &colour, int side, QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setFixedSize(side, side);
    // Drawn at twice the size so that it stays sharp on high-density screens.
    QPixmap pixmap(2 * side, 2 * side);
    // A new pixmap's pixels are undefined until filled.
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        paintGlyph(painter, glyph, QRectF(pixmap.rect()), colour);
    }
    // Set only after painting, because the box above is in raw pixels; from here on the pixmap
    // measures `side` units and fits the label exactly.
    pixmap.setDevicePixelRatio(2);
    icon->setPixmap(pixmap);
    return icon;
}

QLabel *makeDialogLabel(const QString &text, int pixelSize, bool bold, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Without this the label would guess the format, and text that looks like markup would be
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QHBoxLayout *makeAnswerRow(QAbstractButton *left, QAbstractButton *right)
{
    for (QAbstractButton *button : {left, right}) {
        // Ignored widths plus equal stretch: both buttons get exactly half the row.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QWidget::setTabOrder(left, right);
    // Has no parent yet: the caller must add it to a layout, as layoutQuestionCard does.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(dialogCardLook().buttonSpacing);
    row->addWidget(left, 1);
    row->addWidget(right, 1);
    return row;
}

void layoutQuestionCard(QWidget *card, QWidget *badge, QWidget *title, QWidget *message, QHBoxLayout *answers,
                        int bottomPadding)
{
    const int padding = dialogCardLook().padding;
    // Installs itself on the card, which must not have a layout already.
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(padding, padding, padding, bottomPadding);
    layout->setSpacing(0);
    layout->addWidget(badge, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(title);
    layout->addSpacing(8);
    layout->addWidget(message);
    layout->addSpacing(24);
    layout->addLayout(answers);
}

bool swapAnswerFocus(QWidget *focused, QWidget *first, QWidget *second, bool next)
{
    // With two answers both directions lead to the same target, so `next` only sets the focus
    // reason. Anything but `second`, null included, moves focus to `second`.
    QWidget *target = focused == second ? first : second;
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace lumo
