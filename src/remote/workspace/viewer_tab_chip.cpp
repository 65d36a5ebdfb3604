/*
 * Lays out and paints one tab as a fixed-height chip, with the code on the left and a row of icon
 * buttons on the right. The constructor builds the buttons first, because the width sums their
 * size hints; each resize then places them again from the right edge. Measuring and painting share
 * the same font, paddings and button width, so a change to one side must be made to the other.
 * Selection and connection state are pushed in from outside; only the tab's id and code are taken
 * from it.
 */
#include "remote/workspace/viewer_tab_chip.h"

#include "remote/session/session_code_format.h"
#include "remote/workspace/toolbar_icon_button.h"
#include "remote/workspace/workspace_style.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

#include <algorithm>

namespace lumo {

namespace {

constexpr qreal kButtonIconSize = 14.5;
constexpr int kPaddingLeft = 10;
constexpr int kPaddingRight = 4;
constexpr int kTextGap = 6;
constexpr int kButtonGap = 1;
constexpr qreal kRadius = 8;

} // namespace

ViewerTabChip::ViewerTabChip(const ViewerTab &tab, ViewerTabChipActions actions, QWidget *parent)
    : PaintedButton(parent), m_sessionId(tab.id)
{
    const WorkspaceStyle &s = workspaceStyle();
    setText(formatSessionCode(tab.code));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    struct ButtonSetup {
        ToolbarGlyph glyph;
        QString tooltip;
        QColor color;
        const char *name;
        std::function<void()> action;
        bool needsSession;
    };
    // The order of the rows is the order of the buttons from left to right. Each action is moved
    // out of its own member of the by-value parameter, so the caller's copy is not touched.
    const ButtonSetup setups[] = {
        {ToolbarGlyph::sendFile, QStringLiteral("Dosya Gonder"), s.tabAccent, "tabSendFileButton",
         std::move(actions.sendFile), true},
        {ToolbarGlyph::record, QStringLiteral("Kaydi Baslat / Durdur"), s.recordAction, "tabRecordButton",
         std::move(actions.toggleRecord), true},
        {ToolbarGlyph::detach, QStringLiteral("Ayri Pencereye Tas"), s.chipIcon, "tabDetachButton",
         std::move(actions.moveToWindow), true},
        {ToolbarGlyph::closeTab, QStringLiteral("Sekmeyi Kapat"), s.chipIcon, "tabCloseButton",
         std::move(actions.close), false},
        {ToolbarGlyph::settings, QStringLiteral("Ayarlar"), s.chipIcon, "tabSettingsButton",
         std::move(actions.settings), false},
    };
    for (const ButtonSetup &setup : setups) {
        auto *button = new ToolbarIconButton(setup.glyph, setup.tooltip, setup.color, kButtonIconSize, this);
        button->setObjectName(QString::fromLatin1(setup.name));
        button->setOnTap(setup.action);
        m_buttons.append(button);
        if (setup.needsSession) {
            // A new tab is still connecting.
            button->setEnabled(false);
            m_sessionButtons.append(button);
        }
    }
    // Has to follow the loop: before it the button list is empty and the width would leave no room
    // for the buttons.
    setFixedSize(sizeHint());
}

void ViewerTabChip::setSessionConnected(bool connected)
{
    for (ToolbarIconButton *button : std::as_const(m_sessionButtons)) {
        button->setEnabled(connected);
    }
}

void ViewerTabChip::setSelected(bool selected)
{
    if (m_selected == selected) {
        return;
    }
    m_selected = selected;
    update();
}

// Family and other traits follow the widget's font; the fixed pixel size and bold are used for
// both measuring and drawing.
QFont ViewerTabChip::codeFont() const
{
    QFont f = font();
    f.setPixelSize(13);
    f.setBold(true);
    return f;
}

int ViewerTabChip::buttonsWidth() const
{
    int w = 0;
    for (const ToolbarIconButton *button : m_buttons) {
        w += button->sizeHint().width() + kButtonGap;
    }
    // The loop adds a gap after every button, so the last one is taken off again; with no buttons
    // that would give -1, hence the floor of 0.
    return std::max(0, w - kButtonGap);
}

QSize ViewerTabChip::sizeHint() const
{
    // Rounded up with a little room: the painter's elision must never kick in below the maximum.
    const int textWidth = static_cast<int>(std::ceil(QFontMetricsF(codeFont()).horizontalAdvance(text()))) + 2;
    // With a text width of 62 and buttons taking 104, this is 10 + 62 + 6 + 104 + 4 = 186, inside
    // 160..220 and used as it is. A wanted width of 240 becomes 220 and the code is elided.
    const int wanted = kPaddingLeft + textWidth + kTextGap + buttonsWidth() + kPaddingRight;
    return {std::clamp(wanted, kMinWidth, kMaxWidth), kHeight};
}

void ViewerTabChip::changeEvent(QEvent *event)
{
    PaintedButton::changeEvent(event);
    // The font may only settle once the chip is polished in its strip.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // A changed size leads to resizeEvent, which moves the buttons along.
        setFixedSize(sizeHint());
    }
}

void ViewerTabChip::resizeEvent(QResizeEvent *event)
{
    PaintedButton::resizeEvent(event);
    placeButtons();
}

void ViewerTabChip::placeButtons()
{
    // Counted from the right edge, so spare width in a chip held at the minimum falls between the
    // code and the buttons.
    int x = width() - kPaddingRight - buttonsWidth();
    for (ToolbarIconButton *button : m_buttons) {
        const QSize size = button->sizeHint();
        button->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
        x += size.width() + kButtonGap;
    }
}

void ViewerTabChip::paintEvent(QPaintEvent *)
{
    const WorkspaceStyle &s = workspaceStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half the 1.5 pen of the selected outline, which would otherwise be cut off at
    // the widget's edge.
    const QRectF body = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    if (m_selected) {
        painter.setPen(QPen(s.tabAccent, 1.5));
        painter.setBrush(s.chipSelectedTint);
    } else {
        painter.setPen(QPen(s.chipBorder, 1));
        painter.setBrush(isHovered() ? s.chipHover : s.chip);
    }
    painter.drawRoundedRect(body, kRadius, kRadius);
    if (showsFocusRing()) {
        painter.setPen(QPen(s.tabAccent, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(body.adjusted(2, 2, -2, -2), kRadius - 2, kRadius - 2);
    }

    const int textRight = width() - kPaddingRight - buttonsWidth() - kTextGap;
    // The floor keeps the box from getting a negative width when the buttons leave no room for
    // text.
    const QRect textBox(kPaddingLeft, 0, std::max(0, textRight - kPaddingLeft), height());
    const QFont f = codeFont();
    painter.setFont(f);
    painter.setPen(m_selected ? s.chipTextSelected : s.chipText);
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(f).elidedText(text(), Qt::ElideRight, textBox.width()));
}

} // namespace lumo
