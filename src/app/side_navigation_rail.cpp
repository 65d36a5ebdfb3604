/*
 * Builds and paints the vertical rail: logo on top, one round button per page in a scroll area,
 * logout at the bottom. Clicks leave as signals, and the selection comes back through
 * setSelectedPage(), which passes it on to the buttons and their animations. relayout() derives
 * the variable sizes from the rail's width and the screen helpers, and retranslate() sets the
 * tooltips. The painted parts read their colours from the theme in paintEvent(), so a palette
 * change needs a repaint and no stored colour to refresh.
 */
#include "app/side_navigation_rail.h"

#include "app/shell_glyphs.h"
#include "app/shell_icons.h"
#include "app/shell_style.h"
#include "core/localization_service.h"
#include "ui/animation_curves.h"
#include "ui/layout_helpers.h"
#include "ui/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace lumo {

namespace {

// The fractions are multiplied by a measured width or height in railWidth() and relayout(); the
// plain sizes are logical pixels.
struct RailStyle {
    qreal widthFraction = 0.078;
    int minWidth = 72;
    int maxWidth = 100;
    int verticalPadding = 16;
    qreal logoFraction = 0.72;
    int minLogo = 50;
    qreal logoRadius = 12;
    qreal logoGapFraction = 0.06; // of the content area's height
    int iconSize = 24;
    int iconPadding = 8;
    int buttonGap = 18;
    int afterButtons = 8;
    qreal selectedScale = 1.08;
    qreal ringWidth = 1.2;
    int selectionMs = 220;
    qreal logoutFraction = 0.74;
    int logoutMin = 46;
    int logoutMax = 56;
    qreal logoutHeightFactor = 1.08;
    qreal logoutRadius = 12;
    int logoutIcon = 20;
};

const RailStyle &railStyle()
{
    static const RailStyle s;
    return s;
}

class RailLogoButton final : public PaintedButton {
public:
    RailLogoButton(const ThemeController &theme, QWidget *parent)
        : PaintedButton(parent), m_theme(theme), m_logo(QStringLiteral(":/images/logo.png"))
    {
        setObjectName(QStringLiteral("railLogo"));
    }

    void setSide(int side)
    {
        m_side = side;
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const qreal r = railStyle().logoRadius;
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), r, r);
        painter.setClipPath(clip);
        if (!m_logo.isNull()) {
            painter.drawPixmap(rect(), m_logo);
        }
        if (isDown() || isHovered()) {
            const ShellStyle style = shellStyle(m_theme.isDark());
            // Pressed doubles the hover tint: 46 becomes 92 of 255.
            painter.fillRect(rect(), withAlpha(m_theme.palette().primary, style.logoTintAlpha * (isDown() ? 2 : 1)));
        }
        // The focus ring must not be cut by the logo's rounded clip.
        painter.setClipping(false);
        // In the full-contrast ink, not red: the logo itself is red.
        paintFocusRing(painter, QRectF(rect()), r, shellStyle(m_theme.isDark()).iconSelected);
    }

private:
    const ThemeController &m_theme;
    QPixmap m_logo;
    int m_side = 0;
};

class RailLogoutButton final : public PaintedButton {
public:
    RailLogoutButton(const ThemeController &theme, QWidget *parent) : PaintedButton(parent), m_theme(theme)
    {
        setObjectName(QStringLiteral("railLogout"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ShellStyle style = shellStyle(m_theme.isDark());
        const qreal r = railStyle().logoutRadius;
        painter.setPen(Qt::NoPen);
        painter.setBrush(isHovered() ? style.railButtonBackground.lighter(120) : style.railButtonBackground);
        painter.drawRoundedRect(QRectF(rect()), r, r);
        const int icon = railStyle().logoutIcon;
        // Halved as floating point, so an odd difference still centres the icon: at 53 wide the
        // margin is 16.5.
        const QRectF box((width() - icon) / 2.0, (height() - icon) / 2.0, icon, icon);
        paintShellGlyph(painter, ShellGlyph::logout, box, style.iconIdle);
        paintFocusRing(painter, QRectF(rect()), r, style.iconSelected);
    }

private:
    const ThemeController &m_theme;
};

} // namespace

RailPageButton::RailPageButton(const ThemeController &theme, ShellPage page, QWidget *parent)
    : PaintedButton(parent), m_theme(theme), m_page(page), m_selection(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("rail_") + shellPageKey(page));
    setCheckable(true);
    m_selection->setDuration(railStyle().selectionMs);
    m_selection->setStartValue(0.0);
    m_selection->setEndValue(1.0);
    connect(m_selection, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setFixedSize(sizeHint());
}

void RailPageButton::setSelected(bool selected, bool animate)
{
    // A matching state needs nothing, unless a call without animation finds one still running:
    // that has to be cut short and set to its end.
    if (selected == isChecked() && (animate || m_selection->state() != QAbstractAnimation::Running)) {
        return;
    }
    setChecked(selected);
    // Stopped first, so start() runs the full way, from 0 forwards or from 220 ms backwards.
    m_selection->stop();
    m_selection->setDirection(selected ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    if (animate) {
        m_selection->start();
    } else {
        // Setting the time moves a stopped animation's value to 1 or 0 without running it.
        m_selection->setCurrentTime(selected ? m_selection->duration() : 0);
    }
    update();
}

QSize RailPageButton::sizeHint() const
{
    // Room for the grown, selected circle.
    const RailStyle &s = railStyle();
    // (24 + 2 * 8) * 1.08 = 43.2, rounded up to 44, plus 2 gives 46. The ring's stroke reaches
    // about 44.5 across at the selected scale and so still fits.
    const int side = int(std::ceil((s.iconSize + 2 * s.iconPadding) * s.selectedScale)) + 2;
    return {side, side};
}

void RailPageButton::paintEvent(QPaintEvent *)
{
    const RailStyle &s = railStyle();
    const ShellStyle style = shellStyle(m_theme.isDark());
    const qreal t = m_selection->currentValue().toReal();
    static const QEasingCurve colourCurve = curves::easeOutCubic();
    static const QEasingCurve scaleCurve = curves::easeOutBack();
    // Two curves from one progress: the back curve overshoots 1 for a small bounce, which suits
    // the scale but could push colour channels out of range, so the colours use the cubic one.
    const qreal c = colourCurve.valueForProgress(t);
    const qreal scale = lerp(1.0, s.selectedScale, scaleCurve.valueForProgress(t));
    const QColor primary = m_theme.palette().primary;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The origin goes to the centre before scaling, so the button grows evenly around it rather
    // than from its top left corner.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale, scale);
    const qreal radius = (s.iconSize + 2 * s.iconPadding) / 2.0;
    QPen ring(withAlpha(primary, int(std::lround(style.selectedRingAlpha * c))), s.ringWidth);
    painter.setPen(c > 0 ? ring : QPen(Qt::NoPen));
    painter.setBrush(withAlpha(primary, int(std::lround(style.selectedFillAlpha * c))));
    painter.drawEllipse(QPointF(0, 0), radius, radius);
    QColor colour;
    // Alpha is blended too, since the idle colour is translucent in dark mode (179).
    colour.setRgbF(lerp(style.iconIdle.redF(), style.iconSelected.redF(), c),
                   lerp(style.iconIdle.greenF(), style.iconSelected.greenF(), c),
                   lerp(style.iconIdle.blueF(), style.iconSelected.blueF(), c),
                   lerp(style.iconIdle.alphaF(), style.iconSelected.alphaF(), c));
    const QRectF box(-s.iconSize / 2.0, -s.iconSize / 2.0, s.iconSize, s.iconSize);
    paintShellPageIcon(painter, m_page, box, colour);
    // Back to widget coordinates: rect() starts at the top left, and the focus ring keeps its size
    // whatever the scale.
    painter.resetTransform();
    // In the full-contrast ink: a red ring would read as the selection's.
    paintFocusRing(painter, QRectF(rect()), width() / 2.0, style.iconSelected);
}

SideNavigationRail::SideNavigationRail(const ThemeController &theme, const LocalizationService &localization,
                                       QWidget *parent)
    : QWidget(parent), m_theme(theme), m_localization(localization)
{
    const RailStyle &s = railStyle();
    setObjectName(QStringLiteral("sideNavigationRail"));
    m_logo = new RailLogoButton(theme, this);
    connect(m_logo, &QAbstractButton::clicked, this, &SideNavigationRail::logoClicked);

    // Has no parent yet: setWidget() hands it to the scroll area, which the layout later places
    // under the rail.
    auto *buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("railPages"));
    auto *buttonColumn = new QVBoxLayout(buttons);
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    buttonColumn->setSpacing(s.buttonGap);
    for (const ShellPage page : kShellPages) {
        auto *button = new RailPageButton(theme, page, buttons);
        m_buttons.emplace(page, button);
        buttonColumn->addWidget(button, 0, Qt::AlignHCenter);
        // Only reports the page, captured by value as the loop variable ends each round.
        // m_selected changes in setSelectedPage(), so the receiver can refuse.
        connect(button, &QAbstractButton::clicked, this, [this, page] { Q_EMIT pageSelected(page); });
    }
    buttonColumn->addSpacing(s.afterButtons);
    buttonColumn->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("railScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    // Only a frame for the entries: no Tab stop of its own (a focused entry scrolls into view).
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(buttons);
    // Comes after setWidget(), which turns the fill on; with it the rail's own background would be
    // covered.
    buttons->setAutoFillBackground(false);

    m_logout = new RailLogoutButton(theme, this);
    connect(m_logout, &QAbstractButton::clicked, this, &SideNavigationRail::logoutRequested);

    m_logoGap = new QWidget;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, s.verticalPadding, 0, s.verticalPadding);
    column->setSpacing(0);
    column->addWidget(m_logo, 0, Qt::AlignHCenter);
    column->addWidget(m_logoGap);
    column->addWidget(scroll, 1);
    column->addWidget(m_logout, 0, Qt::AlignHCenter);
    // Tab goes down the rail as it is drawn: logo, the pages, then "Cikis" (the logout button was
    // made before the scrolled entries joined the rail).
    QWidget *previous = m_logo;
    for (const ShellPage page : kShellPages) {
        // Each call puts the second widget after the first, so the chain has to be built in order:
        // logo, home, dashboard, devices, settings, logout. Both widgets must already be in one
        // window, hence after the layout is filled.
        QWidget::setTabOrder(previous, m_buttons.at(page));
        previous = m_buttons.at(page);
    }
    QWidget::setTabOrder(previous, m_logout);

    // Done directly, as setSelectedPage() returns early for the page that is already in
    // m_selected.
    m_buttons.at(m_selected)->setSelected(true, false);
    connect(&theme, &ThemeController::paletteChanged, this, [this] {
        update();
        for (auto &[page, button] : m_buttons) {
            button->update();
        }
    });
    connect(new ContentAreaWatcher(this), &ContentAreaWatcher::changed, this, &SideNavigationRail::relayout);
    retranslate();
    relayout();
}

void SideNavigationRail::setSelectedPage(ShellPage page)
{
    if (page == m_selected) {
        return;
    }
    m_selected = page;
    for (auto &[each, button] : m_buttons) {
        // Visits all buttons, so the old page is cleared as the new one is set. A hidden rail
        // jumps to the new state instead of playing the animation unseen.
        button->setSelected(each == page, isVisible());
    }
}

int SideNavigationRail::railWidth() const
{
    const RailStyle &s = railStyle();
    // A width of 1200 gives 93.6, rounded to 94; 800 gives 62 and is raised to 72, 1400 gives 109
    // and is cut to 100.
    const qreal fraction = s.widthFraction * screenWidth(this);
    return std::clamp(int(std::lround(fraction)), s.minWidth, s.maxWidth);
}

void SideNavigationRail::relayout()
{
    const RailStyle &s = railStyle();
    const int width = railWidth();
    setFixedWidth(width);
    // The cast holds because the constructor stores a RailLogoButton in m_logo. A rail of 72 gives
    // a logo of 52, one of 100 a logo of 72.
    static_cast<RailLogoButton *>(m_logo)->setSide(std::max(s.minLogo, int(std::lround(s.logoFraction * width))));
    // A widget can't have a negative height, so a negative measure counts as 0; 800 gives a gap of
    // 48.
    m_logoGap->setFixedHeight(int(std::lround(s.logoGapFraction * std::max(0, screenHeight(this)))));
    const int side = std::clamp(int(std::lround(s.logoutFraction * width)), s.logoutMin, s.logoutMax);
    // Slightly taller than wide: a rail of 72 gives 53 by 57, one of 100 is capped at 56 by 60.
    m_logout->setFixedSize(side, int(std::lround(side * s.logoutHeightFactor)));
}

void SideNavigationRail::retranslate()
{
    m_logo->setToolTip(
        m_localization.translate(QStringLiteral("sidebar.logoOpenLogin"), QStringLiteral("Giris ekranina git")));
    m_logout->setToolTip(QStringLiteral("Cikis"));
    // The buttons paint icons only, so the tooltip is where a page's name appears.
    for (auto &[page, button] : m_buttons) {
        button->setToolTip(navigationLabel(m_localization, page));
    }
}

void SideNavigationRail::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void SideNavigationRail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.palette().scaffold);
}

} // namespace lumo
