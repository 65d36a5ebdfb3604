/*
 * Paints the status line as a rounded box with an icon, coloured by what the text says.
 * setStatusText stores the text in the label and derives the tone from the same string, so the two
 * can't disagree; paintEvent later turns that tone into the colour of outline and icon. Sizes and
 * colours come from one shared style that is built on first use.
 */
#include "remote/host/host_status_chip.h"

#include "remote/host/host_style.h"

#include "ui/host_glyphs.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace lumo {

namespace {

// The colours are read once, from the dark palette and the host style, so a later theme change
// doesn't reach the chip.
struct HostStatusChipStyle {
    QColor green = paletteFor(ThemeMode::dark).statusOk;
    QColor red = paletteFor(ThemeMode::dark).danger;
    QColor grey = hostStyle().statusIdle;
    QColor background = hostStyle().statusChip;
    QColor text = paletteFor(ThemeMode::dark).panelText;
    qreal radius = 12;
    int padding = 14;
    int iconSize = 20;
    int gap = 10;
    int textPixelSize = 14;
};

const HostStatusChipStyle &chipStyle()
{
    static const HostStatusChipStyle s;
    return s;
}

} // namespace

// Matches case-sensitive substrings. "Baglanti kuruldu, ekran paylasiliyor." is green, "ICE
// baglantisi basarisiz!" is red, and "Baglanti kuruluyor..." stays grey because "kuruluyor"
// doesn't contain "kuruldu".
HostStatusTone hostStatusTone(const QString &statusText)
{
    if (statusText.contains(QLatin1String("kuruldu")) || statusText.contains(QLatin1String("paylasiliyor"))) {
        return HostStatusTone::green;
    }
    if (statusText.contains(QLatin1String("basari")) || statusText.contains(QLatin1String("Basari"))) {
        return HostStatusTone::red;
    }
    return HostStatusTone::grey;
}

QColor hostStatusColour(HostStatusTone tone)
{
    switch (tone) {
    case HostStatusTone::green:
        return chipStyle().green;
    case HostStatusTone::red:
        return chipStyle().red;
    case HostStatusTone::grey:
        break;
    }
    return chipStyle().grey;
}

HostStatusChip::HostStatusChip(QWidget *parent) : QWidget(parent), m_label(new QLabel(this))
{
    const HostStatusChipStyle &s = chipStyle();
    setObjectName(QStringLiteral("hostStatusChip"));
    m_label->setObjectName(QStringLiteral("hostStatusText"));
    // A status can carry error text from elsewhere; plain text keeps any markup in it from being
    // interpreted.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    QFont font = m_label->font();
    font.setPixelSize(s.textPixelSize);
    m_label->setFont(font);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, s.text);
    m_label->setPalette(palette);
    auto *layout = new QHBoxLayout(this);
    // The icon is painted in the left padding.
    layout->setContentsMargins(s.padding + s.iconSize + s.gap, s.padding, s.padding, s.padding);
    layout->addWidget(m_label, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void HostStatusChip::setStatusText(const QString &text)
{
    m_label->setText(text);
    m_tone = hostStatusTone(text);
    setAccessibleName(text);
    // The label repaints itself, but the outline and icon belong to this widget and need their own
    // repaint when the tone changes.
    update();
}

QString HostStatusChip::statusText() const
{
    return m_label->text();
}

void HostStatusChip::paintEvent(QPaintEvent *)
{
    const HostStatusChipStyle &s = chipStyle();
    const QColor colour = hostStatusColour(m_tone);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(s.background);
    // Half a pixel inwards centres the 1-pixel pen on the edge pixels, so the outline is neither
    // clipped nor blurred.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), s.radius, s.radius);
    // Centred on the whole height, also when the text wraps: a chip 48 high puts the 20-pixel icon
    // at y 14.
    const QRectF icon(s.padding, (height() - s.iconSize) / 2.0, s.iconSize, s.iconSize);
    paintHostGlyph(painter, HostGlyph::status, icon, colour);
}

} // namespace lumo
