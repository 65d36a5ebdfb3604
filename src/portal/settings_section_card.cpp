/*
 * Draws a settings card: a rounded, bordered background, a header with an icon and a title, and
 * the caller's widget below it. The constructor builds the layout once; after that a palette
 * change recolours the title and schedules a repaint, since the fill, border and icon colours are
 * looked up while painting. Card and icon hold the theme by reference, so it must outlive both.
 */
#include "portal/settings_section_card.h"

#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lumo {

namespace {

// The card's own colours; its fill and icon come from the palette (the dark card is the dark theme's
// background, not its surface).
struct SectionCardLook {
    QColor darkBorder = QColor(255, 255, 255, 26); // white at 10 %
    QColor lightBorder = QColor(0xD8, 0xE1, 0xEE);
    int titlePixelSize = 17;
    int iconSide = 22;
    int padding = 18;
    int headerGap = 14;
    qreal radius = 16;
};

const SectionCardLook &look()
{
    static const SectionCardLook s;
    return s;
}

// The icon, painted in the accent.
class SectionIcon final : public QWidget {
public:
    SectionIcon(SettingsSectionCard::IconPainter painter, const ThemeController &theme, QWidget *parent)
        : QWidget(parent), m_theme(theme), m_painter(std::move(painter))
    {
        setFixedSize(look().iconSide, look().iconSide);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Calling an empty std::function throws, so a card made without an icon painter gets a
        // blank square in its header instead.
        if (m_painter) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            m_painter(painter, QRectF(rect()), m_theme.palette().primary);
        }
    }

private:
    const ThemeController &m_theme;
    SettingsSectionCard::IconPainter m_painter;
};

} // namespace

SettingsSectionCard::SettingsSectionCard(const ThemeController &theme, IconPainter icon, QWidget *child,
                                         QWidget *parent)
    : QWidget(parent), m_theme(theme), m_child(child)
{
    const SectionCardLook &s = look();
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("settingsSectionTitle"));
    QFont font = m_title->font();
    font.setPixelSize(s.titlePixelSize);
    font.setBold(true);
    m_title->setFont(font);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new SectionIcon(std::move(icon), m_theme, this));
    header->addWidget(m_title, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(s.padding, s.padding, s.padding, s.padding);
    layout->setSpacing(s.headerGap);
    layout->addLayout(header);
    // The layout is installed on this card, so adding the child makes the card its parent and
    // owner. With a null child the card is just the header.
    if (m_child != nullptr) {
        layout->addWidget(m_child);
    }
    connect(&m_theme, &ThemeController::paletteChanged, this, &SettingsSectionCard::applyPalette);
    applyPalette();
}

void SettingsSectionCard::setTitle(const QString &title)
{
    m_title->setText(title);
    setAccessibleName(title);
}

QString SettingsSectionCard::title() const
{
    return m_title->text();
}

// update() repaints the card's whole area and with it the icon lying on it, which picks up the new
// accent that way.
void SettingsSectionCard::applyPalette()
{
    QPalette colours = m_title->palette();
    colours.setColor(QPalette::WindowText, m_theme.palette().headingText);
    m_title->setPalette(colours);
    update();
}

void SettingsSectionCard::paintEvent(QPaintEvent *)
{
    const SectionCardLook &s = look();
    const bool dark = m_theme.isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(dark ? s.darkBorder : s.lightBorder, 1));
    painter.setBrush(dark ? paletteFor(ThemeMode::dark).background : m_theme.palette().surface);
    // A pen 1 wide is centred on its path, so the half-unit inset keeps the border inside the
    // widget: at width 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), s.radius, s.radius);
}

} // namespace lumo
