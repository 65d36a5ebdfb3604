/*
 * Shows a page's name and a short note, centred on the theme's background. The constructor builds
 * the labels and layout once; retranslate() fills in texts and colours, first from the
 * constructor, then on every palette or language change.
 */
#include "app/shell_placeholder_page.h"

#include "ui/theme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lumo {

ShellPlaceholderPage::ShellPlaceholderPage(const ThemeController &theme, const LocalizationService &localization,
                                           ShellPage page, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_localization(localization), m_page(page), m_title(new QLabel(this)),
      m_note(new QLabel(this))
{
    setObjectName(shellPageKey(page) + QStringLiteral("Page"));
    m_title->setObjectName(QStringLiteral("placeholderTitle"));
    m_note->setObjectName(QStringLiteral("placeholderNote"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(22);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    // Stretches of 1 above and 2 below put a third of the spare height over the text, so it sits
    // above the middle.
    column->addStretch(1);
    column->addWidget(m_title);
    column->addSpacing(8);
    column->addWidget(m_note);
    column->addStretch(2);
    retranslate();
    // The colours are written into style sheets as text, so a new palette reaches the labels only
    // by writing them again.
    connect(&theme, &ThemeController::paletteChanged, this, &ShellPlaceholderPage::retranslate);
}

void ShellPlaceholderPage::retranslate()
{
    const AppPalette &palette = m_theme.palette();
    m_title->setText(navigationLabel(m_localization, m_page));
    m_note->setText(QStringLiteral("Bu sayfa yakinda burada olacak."));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(palette.onBackground)));
    m_note->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(palette.mutedText)));
    // The background comes from paintEvent(), and changing the labels alone would not repaint the
    // whole page.
    update();
}

void ShellPlaceholderPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.palette().scaffold);
}

void ShellPlaceholderPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

} // namespace lumo
