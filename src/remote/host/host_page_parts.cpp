/*
 * Paints the host page's buttons and credential fields by hand and places its row of secondary
 * buttons, with colours and sizes from one shared style tied to the dark palette. Each button
 * keeps a callback that a click passes to runButtonAction, while setters that change the drawing
 * store the value and request a repaint. The button row derives its height and its placement from
 * the same width rule, so the two have to change together. A credential field likewise measures
 * and paints its value with the same font, and its label gives way to the eye button once that
 * exists.
 */
#include "remote/host/host_page_parts.h"

#include "remote/host/host_style.h"

#include "ui/button_action.h"
#include "ui/theme.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace lumo {

namespace {

// Colours are read from the dark palette and the host style when an instance is constructed; the
// numbers are widget coordinates.
struct HostPartsStyle {
    QColor accent = paletteFor(ThemeMode::dark).primary;
    QColor disabled = hostStyle().actionDisabled;
    QColor iconButton = paletteFor(ThemeMode::dark).panelText;
    QColor iconButtonHover = hostStyle().iconButtonHover;
    QColor focusRing = paletteFor(ThemeMode::dark).focusRing;
    QColor fieldBackground = hostStyle().field;
    QColor fieldHover = hostStyle().fieldHover;
    QColor fieldBorder = hostStyle().fieldBorder;
    QColor fieldLabel = paletteFor(ThemeMode::dark).panelMutedText;
    QColor fieldValue = paletteFor(ThemeMode::dark).panelTitle;
    int iconButtonSize = 36;
    int iconButtonGlyph = 20;
    qreal actionRadius = 12;
    int actionGlyph = 18;
    int actionLabelPixelSize = 13;
    int actionPadding = 12;
    int fieldPadding = 14;
    int fieldLabelRow = 24;
    int fieldLabelPixelSize = 13;
    int fieldGap = 8;
    int fieldValuePixelSize = 28;
    qreal fieldValueLetterSpacing = 4;
    qreal fieldRadius = 12;
};

// The single instance is built on the first call, so the palette functions run then and not during
// static initialisation. Later calls return the same values without reading the palette again.
const HostPartsStyle &partsStyle()
{
    static const HostPartsStyle s;
    return s;
}

constexpr int kTwoPerRowWidth = 580;

} // namespace

HostIconButton::HostIconButton(HostGlyph glyph, const QString &toolTip, QWidget *parent)
    : PaintedButton(parent), m_glyph(glyph)
{
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setFixedSize(sizeHint());
    // The lambda reads m_action at the moment of the click, so an action set or replaced after
    // construction takes effect without reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] { runButtonAction(m_action); });
}

void HostIconButton::setGlyph(HostGlyph glyph)
{
    m_glyph = glyph;
    update();
}

void HostIconButton::setAction(std::function<void()> action)
{
    m_action = std::move(action);
}

QSize HostIconButton::sizeHint() const
{
    return {partsStyle().iconButtonSize, partsStyle().iconButtonSize};
}

void HostIconButton::paintEvent(QPaintEvent *)
{
    const HostPartsStyle &s = partsStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHovered() || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(s.iconButtonHover);
        painter.drawEllipse(QRectF(rect()));
    }
    // Centres the glyph in whatever size the button has: at 36 it spans 8 to 28, at the eye
    // button's 28 it spans 4 to 24. The rectangle is converted to QRectF first because the integer
    // centre of a 36-wide QRect is 17, not 18.
    const QRectF box(QRectF(rect()).center() - QPointF(s.iconButtonGlyph / 2.0, s.iconButtonGlyph / 2.0),
                     QSizeF(s.iconButtonGlyph, s.iconButtonGlyph));
    paintHostGlyph(painter, m_glyph, box, isEnabled() ? s.iconButton : s.disabled);
    if (showsFocusRing()) {
        painter.setPen(QPen(s.focusRing, 2));
        painter.setBrush(Qt::NoBrush);
        // A pen 2 wide extends 1 to each side of its path, so insetting by 1 keeps the whole ring
        // inside the widget.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

HostActionButton::HostActionButton(HostGlyph glyph, QWidget *parent) : PaintedButton(parent), m_glyph(glyph)
{
    setFixedHeight(kHeight);
    connect(this, &QAbstractButton::clicked, this, [this] { runButtonAction(m_action); });
}

void HostActionButton::setGlyph(HostGlyph glyph)
{
    m_glyph = glyph;
    update();
}

void HostActionButton::setAction(std::function<void()> action)
{
    m_action = std::move(action);
}

// The width is only a hint for ordinary layouts: HostActionRow ignores it and sets the geometry
// itself. The height is already fixed in the constructor.
QSize HostActionButton::sizeHint() const
{
    return {200, kHeight};
}

void HostActionButton::paintEvent(QPaintEvent *)
{
    const HostPartsStyle &s = partsStyle();
    const QColor colour = isEnabled() ? s.accent : s.disabled;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a unit of inset puts the 1-wide outline fully inside the widget instead of clipping its
    // outer half.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = colour;
    // Alpha 0 leaves just the outline. A disabled button gets no tint, even under the pointer.
    fill.setAlpha(isEnabled() && (isHovered() || isDown()) ? 30 : 0);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(shape, s.actionRadius, s.actionRadius);

    QFont font = this->font();
    font.setPixelSize(s.actionLabelPixelSize);
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    // What remains for text after both paddings, the glyph and the 8 gap: a button 284 wide leaves
    // 284 - 24 - 18 - 8 = 234. The clamp keeps very narrow buttons from passing a negative width
    // on.
    const int textRoom = std::max(0, width() - 2 * s.actionPadding - s.actionGlyph - 8);
    const QStringList lines = wrapAndElide(text(), font, textRoom, 2);
    int widest = 0;
    for (const QString &line : lines) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const qreal contentWidth = s.actionGlyph + 8 + widest;
    // Glyph and text are centred as one group, using the widest line. With a line of 100 in a
    // button 284 wide the group is 126 wide and starts at 79; a group too wide to centre starts at
    // the padding instead.
    const qreal left = std::max<qreal>(s.actionPadding, (width() - contentWidth) / 2);
    paintHostGlyph(painter, m_glyph, QRectF(left, (height() - s.actionGlyph) / 2.0, s.actionGlyph, s.actionGlyph),
                   colour);
    painter.setFont(font);
    painter.setPen(colour);
    const qreal lineHeight = metrics.height();
    // Centres the block of lines, so a one-line label sits in the middle and a two-line one is
    // spread evenly around it.
    qreal y = (height() - lineHeight * lines.size()) / 2;
    for (const QString &line : lines) {
        painter.drawText(QRectF(left + s.actionGlyph + 8, y, textRoom, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        y += lineHeight;
    }
    if (showsFocusRing()) {
        painter.setPen(QPen(s.focusRing, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(shape.adjusted(1, 1, -1, -1), s.actionRadius - 1, s.actionRadius - 1);
    }
}

// For example 579 gives one button of 579, while 580 gives (580 - 12) / 2 = 284. An odd remainder
// is dropped, so two buttons and their gap never exceed the row. A negative width counts as 0.
int hostSecondaryButtonWidth(int innerWidth)
{
    innerWidth = std::max(innerWidth, 0);
    if (innerWidth < kTwoPerRowWidth) {
        return innerWidth;
    }
    return (innerWidth - HostActionRow::kSpacing) / 2;
}

HostActionRow::HostActionRow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("hostActionRow"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The row becomes the button's Qt parent and so deletes it. Entries are not removed from the list,
// so a button has to live as long as the row. Buttons are placed in the order they were added.
void HostActionRow::addButton(HostActionButton *button)
{
    button->setParent(this);
    m_buttons.append(button);
    relayout();
}

QList<HostActionButton *> HostActionRow::shownButtons() const
{
    QList<HostActionButton *> shown;
    for (HostActionButton *button : m_buttons) {
        // isHidden reflects the button's own state. isVisible would also be false while the row or
        // an ancestor is hidden, and the row would then count no buttons.
        if (!button->isHidden()) {
            shown.append(button);
        }
    }
    return shown;
}

// Has to predict the rows that relayout produces. Three buttons at width 580 go two per row,
// giving two rows and 2 * 46 + 12 = 104; at width 400 they stack in three rows, giving 3 * 46 + 2
// * 12 = 162.
int HostActionRow::heightForWidth(int width) const
{
    const qsizetype count = shownButtons().size();
    // Without this return, zero rows would yield a height of -12 from the gap term.
    if (count == 0) {
        return 0;
    }
    const int buttonWidth = hostSecondaryButtonWidth(width);
    // A row of n buttons has n - 1 gaps, so one gap is added to the width before dividing: (580 +
    // 12) / (284 + 12) = 2. The inner clamp rules out a division by zero.
    const int perRow = std::max(1, (width + kSpacing) / std::max(1, buttonWidth + kSpacing));
    const int rows = int((count + perRow - 1) / perRow);
    return rows * HostActionButton::kHeight + (rows - 1) * kSpacing;
}

QSize HostActionRow::sizeHint() const
{
    // The hint depends on the current width, so it changes as the row is resized.
    const int w = std::max(width(), 1);
    return {w, heightForWidth(w)};
}

QSize HostActionRow::minimumSizeHint() const
{
    return {0, heightForWidth(std::max(width(), 1))};
}

void HostActionRow::relayout()
{
    const QList<HostActionButton *> shown = shownButtons();
    const int buttonWidth = hostSecondaryButtonWidth(width());
    int x = 0;
    int y = 0;
    for (HostActionButton *button : shown) {
        // The test on x keeps the first button of a row from wrapping. At width 580 the second
        // button ends at 296 + 284 = 580 and still fits; the third would start at 592, so it moves
        // to y = 58.
        if (x > 0 && x + buttonWidth > width()) {
            x = 0;
            y += HostActionButton::kHeight + kSpacing;
        }
        button->setGeometry(x, y, buttonWidth, HostActionButton::kHeight);
        x += buttonWidth + kSpacing;
    }
    // Tells the parent layout that the size hints may have changed, since a different set of shown
    // buttons can mean a different number of rows.
    updateGeometry();
}

void HostActionRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

CredentialField::CredentialField(HostGlyph glyph, const QString &label, QWidget *parent)
    : PaintedButton(parent), m_glyph(glyph)
{
    setText(label);
    // Horizontally the layout may give the field any width regardless of its hint; vertically the
    // field keeps exactly the hinted height.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { runButtonAction(m_onCopy); });
}

// The same string is drawn and exposed to assistive technology, so a masked value has to be masked
// by the caller. The copy callback is not handed this string.
void CredentialField::setValue(const QString &shown)
{
    m_shown = shown;
    setAccessibleDescription(shown);
    update();
}

// Merely calling this adds the eye to the field, which also shortens the room for the label. The
// size is set before placeEye because the position depends on it, and show is needed because Qt
// does not show a child added to an already visible parent.
HostIconButton *CredentialField::eyeButton()
{
    if (m_eye == nullptr) {
        m_eye = new HostIconButton(HostGlyph::eye, QStringLiteral("Sifreyi Goster/Gizle"), this);
        m_eye->setFixedSize(28, 28);
        placeEye();
        m_eye->show();
    }
    return m_eye;
}

void CredentialField::setOnCopy(std::function<void()> onCopy)
{
    m_onCopy = std::move(onCopy);
}

QFont CredentialField::valueFont() const
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(partsStyle().fieldValuePixelSize);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, partsStyle().fieldValueLetterSpacing);
    return f;
}

QSize CredentialField::sizeHint() const
{
    const HostPartsStyle &s = partsStyle();
    // The fixed part is 28 + 24 + 8 = 60, to which the height of the value font is added.
    // paintEvent stacks the same parts, so a change here needs the matching change there.
    const int h = 2 * s.fieldPadding + s.fieldLabelRow + s.fieldGap + QFontMetrics(valueFont()).height();
    return {160, h};
}

QSize CredentialField::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void CredentialField::placeEye()
{
    // Resize events also arrive for fields that have no eye button.
    if (m_eye == nullptr) {
        return;
    }
    const HostPartsStyle &s = partsStyle();
    // Left of the copy mark, centred on the label row.
    const int x = width() - s.fieldPadding - 16 - 8 - m_eye->width();
    // The 28-high eye is taller than the 24-high label row, so it starts at 14 - 2 = 12 and
    // overhangs the row by 2 on both sides.
    const int y = s.fieldPadding + (s.fieldLabelRow - m_eye->height()) / 2;
    m_eye->move(std::max(0, x), y);
}

void CredentialField::resizeEvent(QResizeEvent *event)
{
    PaintedButton::resizeEvent(event);
    placeEye();
}

void CredentialField::paintEvent(QPaintEvent *)
{
    const HostPartsStyle &s = partsStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(s.fieldBorder, 1));
    painter.setBrush(isHovered() || isDown() ? s.fieldHover : s.fieldBackground);
    painter.drawRoundedRect(shape, s.fieldRadius, s.fieldRadius);

    const qreal rowY = s.fieldPadding;
    const qreal glyph = 16;
    paintHostGlyph(painter, m_glyph, QRectF(s.fieldPadding, rowY + (s.fieldLabelRow - glyph) / 2, glyph, glyph),
                   s.fieldLabel);
    // The copy mark at the end of the label row.
    paintHostGlyph(painter, HostGlyph::copy,
                   QRectF(width() - s.fieldPadding - glyph, rowY + (s.fieldLabelRow - glyph) / 2, glyph, glyph),
                   s.fieldLabel);
    QFont labelFont = font();
    labelFont.setPixelSize(s.fieldLabelPixelSize);
    labelFont.setWeight(QFont::DemiBold);
    painter.setFont(labelFont);
    painter.setPen(s.fieldLabel);
    const qreal labelLeft = s.fieldPadding + glyph + 8;
    // The label stops 8 short of the eye, or of the copy mark when there is no eye. In a field 300
    // wide the eye sits at 234, leaving the label 38 to 226; without it the label may run to 262.
    const qreal labelRight = (m_eye != nullptr ? m_eye->x() : width() - s.fieldPadding - glyph) - 8;
    painter.drawText(QRectF(labelLeft, rowY, std::max<qreal>(0, labelRight - labelLeft), s.fieldLabelRow),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(labelFont).elidedText(text(), Qt::ElideRight, int(labelRight - labelLeft)));

    const QFont value = valueFont();
    painter.setFont(value);
    painter.setPen(s.fieldValue);
    const QRectF valueBox(s.fieldPadding, rowY + s.fieldLabelRow + s.fieldGap, width() - 2.0 * s.fieldPadding,
                          QFontMetrics(value).height());
    // Only the drawn text is elided; m_shown keeps the full string.
    painter.drawText(valueBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(value).elidedText(m_shown, Qt::ElideRight, int(valueBox.width())));
    if (showsFocusRing()) {
        painter.setPen(QPen(s.focusRing, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(shape.adjusted(1, 1, -1, -1), s.fieldRadius - 1, s.fieldRadius - 1);
    }
}

// Only configures StatusBanner, which does the drawing; the background is taken from the dark
// palette like the rest of the page's parts.
HostStatusBanner::HostStatusBanner(QWidget *parent)
    : StatusBanner({.background = paletteFor(ThemeMode::dark).bannerSurface,
                    .indicatorSide = 20,
                    .ringInset = 2,
                    .maxLines = 4,
                    .hintWidth = 200},
                   parent)
{
    setObjectName(QStringLiteral("hostStatusBanner"));
}

} // namespace lumo
