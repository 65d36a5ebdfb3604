/*
 * Draws and runs a navigation panel that lies over its parent widget on a dimmed backdrop. The
 * constructor builds the header band with its logo, an entry for each shell page and a logout
 * entry, and wires their clicks to the drawer's signals. Each click first hides the drawer and
 * then emits, so a receiver finds it already closed. Size comes from the parent: it is fitted on
 * opening and again, through an event filter, whenever the parent resizes. Colours are looked up
 * while painting, so a theme change needs only a repaint, while texts are set again on a language
 * change.
 */
#include "app/navigation_drawer.h"

#include "app/shell_glyphs.h"
#include "app/shell_icons.h"
#include "app/shell_style.h"
#include "core/localization_service.h"
#include "ui/theme.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lumo {

namespace {

// Sizes are in pixels. An entry's label starts at entryPadding + iconSize + iconGap, here 16 + 24
// + 32 = 72.
struct DrawerStyle {
    int bandHeight = 160;
    int logoSide = 48;
    int bandPadding = 16;
    int entryHeight = 48;
    int entryPadding = 16;
    int iconSize = 24;
    int iconGap = 32;
    int labelPixelSize = 14;
    int scrimAlpha = 138; // black at 54 %
};

const DrawerStyle &drawerStyle()
{
    static const DrawerStyle s;
    return s;
}

// The drawer's logo, bottom left in its header band; opens the login page.
class DrawerLogo final : public PaintedButton {
public:
    explicit DrawerLogo(QWidget *parent) : PaintedButton(parent), m_logo(QStringLiteral(":/images/logo.png"))
    {
        setObjectName(QStringLiteral("drawerLogo"));
        setFixedSize(drawerStyle().logoSide, drawerStyle().logoSide);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // The clip rounds the logo's corners. The pixmap is stretched to the whole button, and if
        // the image did not load nothing is painted, though the button still takes clicks.
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 10, 10);
        painter.setClipPath(clip);
        if (!m_logo.isNull()) {
            painter.drawPixmap(rect(), m_logo);
        }
    }

private:
    QPixmap m_logo;
};

// The header band with its dark diagonal gradient.
class DrawerBand final : public QWidget {
public:
    explicit DrawerBand(QWidget *parent) : QWidget(parent) { setFixedHeight(drawerStyle().bandHeight); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The argument is fixed to the dark variant, so the band keeps the same gradient in a
        // light theme, unlike the entries, which pass the theme's own mode.
        const ShellStyle style = shellStyle(true);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, style.drawerBandStart);
        gradient.setColorAt(1, style.drawerBandEnd);
        painter.fillRect(rect(), gradient);
    }
};

// The panel itself: the page background of the theme.
class DrawerPanel final : public QWidget {
public:
    DrawerPanel(const ThemeController &theme, QWidget *parent) : QWidget(parent), m_theme(theme) { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_theme.palette().scaffold);
    }

private:
    const ThemeController &m_theme;
};

} // namespace

// The entry gets no text here; the drawer's retranslate() sets it, so a language change and the
// first build share one path.
DrawerEntry::DrawerEntry(const ThemeController &theme, std::optional<ShellPage> page, QWidget *parent)
    : PaintedButton(parent), m_theme(theme), m_page(page)
{
    setObjectName(page ? QStringLiteral("drawer_") + shellPageKey(*page) : QStringLiteral("drawerLogout"));
    setFixedHeight(drawerStyle().entryHeight);
}

void DrawerEntry::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

QSize DrawerEntry::sizeHint() const
{
    return {NavigationDrawer::kPanelWidth, drawerStyle().entryHeight};
}

void DrawerEntry::paintEvent(QPaintEvent *)
{
    const DrawerStyle &s = drawerStyle();
    const ShellStyle style = shellStyle(m_theme.isDark());
    const AppPalette &palette = m_theme.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Selection wins over hover and press, so the current page's entry looks the same under the
    // pointer.
    if (m_selected) {
        painter.fillRect(rect(), withAlpha(palette.primary, style.drawerSelectedAlpha));
    } else if (isHovered() || isDown()) {
        painter.fillRect(rect(), palette.hover);
    }
    QColor iconColour = style.drawerIdleIcon;
    QColor labelColour = palette.onBackground;
    // The missing page is tested first, so logout stays red whatever its selected flag says.
    if (!m_page) {
        iconColour = labelColour = style.logoutRed;
    } else if (m_selected) {
        iconColour = labelColour = palette.primary;
    }
    // Centres the icon vertically: with a 48 high entry and a 24 icon the top is at 12.
    const QRectF box(s.entryPadding, (height() - s.iconSize) / 2.0, s.iconSize, s.iconSize);
    if (m_page) {
        paintShellPageIcon(painter, *m_page, box, iconColour);
    } else {
        paintShellGlyph(painter, ShellGlyph::logout, box, iconColour);
    }
    QFont font = this->font();
    font.setPixelSize(s.labelPixelSize);
    font.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(labelColour);
    const int left = s.entryPadding + s.iconSize + s.iconGap;
    painter.drawText(QRect(left, 0, width() - left - s.entryPadding, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
}

NavigationDrawer::NavigationDrawer(const ThemeController &theme, const LocalizationService &localization,
                                   QWidget *parent)
    : QWidget(parent), m_theme(theme), m_localization(localization)
{
    const DrawerStyle &s = drawerStyle();
    setObjectName(QStringLiteral("navigationDrawer"));
    setFocusPolicy(Qt::StrongFocus);
    m_panel = new DrawerPanel(theme, this);
    m_panel->setObjectName(QStringLiteral("drawerPanel"));
    auto *band = new DrawerBand(m_panel);
    auto *bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(s.bandPadding, s.bandPadding, s.bandPadding, s.bandPadding);
    bandLayout->addStretch(1);
    m_logo = new DrawerLogo(band);
    bandLayout->addWidget(m_logo, 0, Qt::AlignLeft | Qt::AlignBottom);

    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(band);
    for (const ShellPage page : kShellPages) {
        auto *entry = new DrawerEntry(theme, page, m_panel);
        // entry() reads this map with at(), which throws for a page that was not added here.
        m_entries.emplace(page, entry);
        column->addWidget(entry);
        // The page is captured by value, since the lambda outlives the loop.
        connect(entry, &QAbstractButton::clicked, this, [this, page] {
            close();
            Q_EMIT pageSelected(page);
        });
    }
    auto *divider = new QFrame(m_panel);
    divider->setFrameShape(QFrame::HLine);
    divider->setObjectName(QStringLiteral("drawerDivider"));
    column->addWidget(divider);
    m_logout = new DrawerEntry(theme, std::nullopt, m_panel);
    column->addWidget(m_logout);
    column->addStretch(1);

    connect(m_logout, &QAbstractButton::clicked, this, [this] {
        close();
        Q_EMIT logoutRequested();
    });
    connect(m_logo, &QAbstractButton::clicked, this, [this] {
        close();
        Q_EMIT logoClicked();
    });
    connect(&theme, &ThemeController::paletteChanged, this, [this] {
        update();
        m_panel->update();
    });
    // Gives the entries a valid state before the owner first calls setSelectedPage().
    setSelectedPage(ShellPage::home);
    retranslate();
    // The parent must not be null: it is used here and again in fitParent().
    parent->installEventFilter(this);
    // An explicit hide keeps Qt from showing the drawer along with its parent; only open() brings
    // it up.
    hide();
}

void NavigationDrawer::open()
{
    // Raising puts the drawer above sibling widgets, and taking the focus lets Escape reach
    // keyPressEvent().
    fitParent();
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
}

// Only hides the widget, replacing QWidget::close() for callers of this class; the entries and the
// selection are kept for the next open().
void NavigationDrawer::close()
{
    hide();
}

void NavigationDrawer::setSelectedPage(ShellPage page)
{
    // The logout entry is not in the map, so it is never marked as selected.
    for (auto &[each, entry] : m_entries) {
        entry->setSelected(each == page);
    }
}

void NavigationDrawer::retranslate()
{
    for (auto &[page, entry] : m_entries) {
        entry->setText(navigationLabel(m_localization, page));
    }
    m_logout->setText(m_localization.translate(QStringLiteral("auth.logout"), QStringLiteral("Çıkış yap")));
    m_logo->setToolTip(
        m_localization.translate(QStringLiteral("sidebar.logoOpenLogin"), QStringLiteral("Giris ekranina git")));
}

void NavigationDrawer::fitParent()
{
    setGeometry(parentWidget()->rect());
    // The panel never gets wider than the drawer: a parent 280 wide gives a panel of 280, one 800
    // wide gives 304 and leaves 496 of backdrop to click on.
    m_panel->setGeometry(0, 0, std::min(kPanelWidth, width()), height());
}

void NavigationDrawer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, drawerStyle().scrimAlpha));
}

void NavigationDrawer::mousePressEvent(QMouseEvent *event)
{
    // Only the backdrop gets here: the panel's children take their own presses.
    if (!m_panel->geometry().contains(event->position().toPoint())) {
        close();
    }
    // Accepting the press, also one that landed on a bare part of the panel, stops Qt from passing
    // it on to the parent beneath.
    event->accept();
}

void NavigationDrawer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NavigationDrawer::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

bool NavigationDrawer::eventFilter(QObject *watched, QEvent *event)
{
    // The parent already has its new size when this event arrives, so its rect can be copied at
    // once. The event is not consumed, and the parent still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        fitParent();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumo
