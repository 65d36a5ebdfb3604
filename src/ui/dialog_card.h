#pragma once

#include "ui/glyphs.h"
#include "ui/theme.h"

#include <QColor>
#include <QRectF>
#include <QString>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPainter;
class QWidget;

namespace lumo {

// The look shared by the dark cards of the app's overlay dialogs.
struct DialogCardLook {
    QColor card = paletteFor(ThemeMode::dark).dialogSurface;
    QColor cardBorder = paletteFor(ThemeMode::dark).dialogBorder;
    QColor title = paletteFor(ThemeMode::dark).panelTitle;
    QColor message = paletteFor(ThemeMode::dark).dialogMessage;
    qreal cardRadius = 20;
    int padding = 24;
    int badgeSize = 64;
    qreal badgeRadius = 16;
    int badgeAlpha = 38;
    int badgeIconSize = 30;
    int titlePixelSize = 19;
    int messagePixelSize = 14;
    int buttonSpacing = 12;
};
[[nodiscard]] const DialogCardLook &dialogCardLook();

// A slim scroll bar for a dialog's scrolling text: a rounded `handle` on a clear track, no arrows.
[[nodiscard]] QString dialogScrollBarStyle(const QColor &handle);

// The card's rounded body with its hairline outline, filling `rect` (the card widget's rect).
void paintDialogCard(QPainter &painter, const QRect &rect);

// The icon square of a dialog's header, tinted with the accent; returns the box the icon goes in.
[[nodiscard]] QRectF paintDialogBadge(QPainter &painter, const QRect &rect, const QColor &accent);

// A dialog's title icon: the glyph in `colour`, `side` units square, sharp on high-density screens.
[[nodiscard]] QLabel *makeDialogIcon(Glyph glyph, const QColor &colour, int side, QWidget *parent);

// A word-wrapped plain-text label in the given pixel size, weight and colour.
[[nodiscard]] QLabel *makeDialogLabel(const QString &text, int pixelSize, bool bold, const QColor &colour,
                                      QWidget *parent);

// The answer row of a two-button dialog: each button gets exactly half the row, left before right
// in the tab order.
[[nodiscard]] QHBoxLayout *makeAnswerRow(QAbstractButton *left, QAbstractButton *right);

// Lays a question card out: the badge centred on top, then the title, the message and the answer
// row, inside the card padding (`bottomPadding` below the answers).
void layoutQuestionCard(QWidget *card, QWidget *badge, QWidget *title, QWidget *message, QHBoxLayout *answers,
                        int bottomPadding);

// Keeps keyboard focus on a dialog's two answers: Tab and Shift+Tab swap between them, so focus
// can't wander onto the page behind. For focusNextPrevChild; always handled.
bool swapAnswerFocus(QWidget *focused, QWidget *first, QWidget *second, bool next);

} // namespace lumo
