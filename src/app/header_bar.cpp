/*
 * Builds and paints the bar across the top of the shell and forwards what the user does in it. The
 * constructor creates the buttons, menus and search field once; after that applyForm sets sizes
 * and visibility for the wide or compact form, and retranslate rewrites texts, colours and menu
 * entries. Both can run again at any time, so they change the existing widgets instead of creating
 * new ones. Clicks leave the bar as signals or open a menu under their button, while a chosen
 * language goes straight to the localization service. The painted buttons take their colours from
 * the theme when they paint and their measures from one shared style.
 */
#include "app/header_bar.h"

#include "app/shell_style.h"
#include "core/async.h"
#include "core/localization_service.h"
#include "ui/glyphs.h"
#include "ui/info_dialog.h"
#include "ui/theme.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace lumo {

namespace {

// Measures in pixels, except menuSelectedAlpha, which is an alpha from 0 to 255. Where a compact
// twin exists, applyForm or the user button picks one of the two by the current form.
struct HeaderStyle {
    int sidePadding = 20;
    int verticalPadding = 8;
    int compactSidePadding = 4;
    int compactVerticalPadding = 6;
    int iconSize = 20;
    int compactIconSize = 22;
    int menuIconSize = 26;
    int buttonPadding = 8; // around an icon
    int searchHeight = 40;
    int compactSearchHeight = 42;
    int searchMaxWidth = 360;
    int searchHintSize = 13;
    int compactSearchHintSize = 14;
    int gapBeforeUser = 8;
    int gapAfterSearch = 16;
    int compactGapAfterSearch = 4;
    int avatarRadius = 18;
    int compactAvatarRadius = 16;
    int nameSize = 13;
    int accountSize = 10;
    int compactInitialSize = 13;
    int initialSize = 15;
    int dropDownSize = 16;
    int menuEntryHeight = 48;
    int menuSelectedAlpha = 46; // the entry under the pointer or the arrow keys: the primary red at 18 %
    int helpWidth = 460;
    int helpMaxBodyHeight = 360;
};

// The one shared, read-only instance, built on the first call.
const HeaderStyle &headerStyle()
{
    static const HeaderStyle s;
    return s;
}

} // namespace

// Fixes the size from the default icon size: 20 plus 8 on both sides makes a 36 pixel square.
HeaderIconButton::HeaderIconButton(const ThemeController &theme, ShellGlyph glyph, QWidget *parent)
    : PaintedButton(parent), m_theme(theme), m_glyph(glyph)
{
    setFixedSize(sizeHint());
}

void HeaderIconButton::setGlyph(ShellGlyph glyph)
{
    m_glyph = glyph;
    update();
}

// The fixed size does not follow sizeHint by itself, so it has to be set again after the icon size
// changes. An icon of 26 gives a button of 26 + 2 * 8 = 42.
void HeaderIconButton::setIconSize(int size)
{
    m_iconSize = size;
    setFixedSize(sizeHint());
    update();
}

QSize HeaderIconButton::sizeHint() const
{
    const int side = m_iconSize + 2 * headerStyle().buttonPadding;
    return {side, side};
}

void HeaderIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette &palette = m_theme.palette();
    if (isHovered() || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.hover);
        // One pixel inside the edge, so the antialiased rim of the circle is not cut off by the
        // widget's border.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    // Divides as a real number, so an odd remainder still centres the icon, on a half pixel.
    const QRectF box((width() - m_iconSize) / 2.0, (height() - m_iconSize) / 2.0, m_iconSize, m_iconSize);
    paintShellGlyph(painter, m_glyph, box, palette.onBackground);
    // Half the height as radius makes the ring a circle, because the button is square.
    paintFocusRing(painter, QRectF(rect()), height() / 2.0, palette.primary);
}

UserMenuButton::UserMenuButton(const ThemeController &theme, const LocalizationService &localization, QWidget *parent)
    : PaintedButton(parent), m_theme(theme), m_localization(localization)
{
    setObjectName(QStringLiteral("headerUser"));
    setMaximumWidth(kMaxWidth);
    // The tooltip has to exist before the accessible name is chosen, since updateNames falls back
    // to it.
    retranslate();
    updateNames();
}

// Replaces name and photo together. A path that is missing, empty, not a file or not a readable
// image leaves m_photo null, and paintEvent then draws no photo.
void UserMenuButton::setAccount(std::optional<QString> fullName, std::optional<QString> photoPath)
{
    m_fullName = std::move(fullName);
    m_photoPath = std::move(photoPath);
    // Dropped first, so the previous account's photo cannot stay when the new one has none.
    m_photo = QPixmap();
    if (m_photoPath && !m_photoPath->isEmpty() && QFileInfo(*m_photoPath).isFile()) {
        m_photo = QPixmap(*m_photoPath);
    }
    updateNames();
}

// The form decides both the accessible name and the size hint, so updateNames has to refresh them.
void UserMenuButton::setCompact(bool compact)
{
    m_compact = compact;
    updateNames();
}

// An empty name counts as missing here, unlike in nameLineFor, so the circle still gets a letter
// when the name line is blank. "ayşe" gives "A".
QString UserMenuButton::initialFor(const std::optional<QString> &fullName)
{
    if (!fullName || fullName->isEmpty()) {
        return QStringLiteral("L");
    }
    return fullName->left(1).toUpper();
}

QString UserMenuButton::nameLineFor(const std::optional<QString> &fullName)
{
    return fullName ? *fullName : QStringLiteral("Lumo User");
}

QString UserMenuButton::initial() const
{
    return initialFor(m_fullName);
}

QString UserMenuButton::nameLine() const
{
    return nameLineFor(m_fullName);
}

// Looks at the path and not at the loaded photo, so a file that exists but cannot be decoded gets
// no letter either.
bool UserMenuButton::showsInitial() const
{
    // A path to a file that has gone leaves a plain circle.
    return !m_photoPath || m_photoPath->isEmpty();
}

void UserMenuButton::retranslate()
{
    setToolTip(m_localization.translate(QStringLiteral("user.menu.tooltip"), QStringLiteral("Kullanıcı menüsü")));
    updateNames();
}

// Called after each change of name, form or tooltip text, because the accessible name, the size
// hint and the painted text depend on them.
void UserMenuButton::updateNames()
{
    // Screen readers hear what is shown: the name in the full form, the button's purpose otherwise.
    const QString name = nameLine();
    // The condition covers both tests: compact or an empty name takes the tooltip, anything else
    // the name.
    setAccessibleName(m_compact || name.isEmpty() ? toolTip() : name);
    // The preferred width depends on the name, so the layout has to ask for sizeHint again.
    updateGeometry();
    update();
}

// Measures the name with the same font that paintEvent uses, 13 pixels and demi-bold; if the two
// differed, names would be cut short or leave a gap.
QSize UserMenuButton::sizeHint() const
{
    const HeaderStyle &s = headerStyle();
    const int radius = m_compact ? s.compactAvatarRadius : s.avatarRadius;
    if (m_compact) {
        return {2 * radius + 8, 2 * radius + 8};
    }
    QFont nameFont = font();
    nameFont.setPixelSize(s.nameSize);
    nameFont.setWeight(QFont::DemiBold);
    const int nameWidth = QFontMetrics(nameFont).horizontalAdvance(nameLine());
    // Avatar 36 + 8, name, 8, arrow 16 and 8 again: 76 plus the name. A name 100 wide asks for
    // 176; from 134 on the cap of 210 holds and paintEvent shortens what does not fit.
    const int width = 2 * radius + 8 + nameWidth + 8 + s.dropDownSize + 8;
    return {std::min(width, kMaxWidth), 2 * radius + 8};
}

void UserMenuButton::paintEvent(QPaintEvent *)
{
    const HeaderStyle &s = headerStyle();
    const AppPalette &palette = m_theme.palette();
    QPainter painter(this);
    // The smooth transform is for the photo, which is scaled while it is drawn.
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (isHovered() || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.hover);
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
    const int radius = m_compact ? s.compactAvatarRadius : s.avatarRadius;
    const QRectF avatar(4, (height() - 2 * radius) / 2.0, 2 * radius, 2 * radius);
    painter.setPen(Qt::NoPen);
    // The red circle is painted under the photo as well, so it shows through transparent parts and
    // stands alone when there is neither photo nor letter.
    painter.setBrush(palette.primary);
    painter.drawEllipse(avatar);
    if (!m_photo.isNull()) {
        QPainterPath circle;
        circle.addEllipse(avatar);
        // The saved state confines the clip to the photo; without the restore below, the focus
        // ring and the texts would be clipped to the circle too.
        painter.save();
        painter.setClipPath(circle);
        // Scales the photo until it covers the circle and lets the clip trim the excess. A 200 by
        // 100 photo in a circle of 36 becomes 72 by 36, so 18 pixels fall away on the left and on
        // the right.
        const QSize cover = m_photo.size().scaled(avatar.size().toSize(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(avatar.center().x() - cover.width() / 2.0, avatar.center().y() - cover.height() / 2.0,
                            cover.width(), cover.height());
        painter.drawPixmap(target, m_photo, QRectF(m_photo.rect()));
        painter.restore();
    } else if (showsInitial()) {
        QFont initialFont = font();
        initialFont.setPixelSize(m_compact ? s.compactInitialSize : s.initialSize);
        initialFont.setBold(true);
        painter.setFont(initialFont);
        painter.setPen(palette.onAccent);
        painter.drawText(avatar, Qt::AlignCenter, initial());
    }
    // Drawn before the compact form returns, so both forms show keyboard focus.
    paintFocusRing(painter, QRectF(rect()), height() / 2.0, palette.primary);
    if (m_compact) {
        return;
    }
    // The text runs from 4 + 36 + 8 = 48 to the arrow's left edge at width - 24. At the full width
    // of 210 that leaves 186 - 48 = 138 pixels.
    const int left = int(avatar.right()) + 8;
    const int right = width() - s.dropDownSize - 8;
    QFont nameFont = font();
    nameFont.setPixelSize(s.nameSize);
    nameFont.setWeight(QFont::DemiBold);
    QFont accountFont = font();
    accountFont.setPixelSize(s.accountSize);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics accountMetrics(accountFont);
    const int textHeight = nameMetrics.height() + accountMetrics.height();
    // Centres the two lines as one block, not each for itself.
    const int top = (height() - textHeight) / 2;
    painter.setFont(nameFont);
    painter.setPen(palette.onBackground);
    // The width for shortening is kept at zero or more, because a button squeezed below 72 pixels
    // would make it negative.
    painter.drawText(QRect(left, top, right - left, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(nameLine(), Qt::ElideRight, std::max(0, right - left)));
    painter.setFont(accountFont);
    painter.setPen(palette.mutedText);
    painter.drawText(QRect(left, top + nameMetrics.height(), right - left, accountMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     m_localization.translate(QStringLiteral("user.account"), QStringLiteral("Hesap")));
    const QRectF arrow(right, (height() - s.dropDownSize) / 2.0, s.dropDownSize, s.dropDownSize);
    paintShellGlyph(painter, ShellGlyph::dropDown, arrow, palette.mutedText);
}

// Creates the widgets first, then the menus, the row and the connections. The order matters at the
// end: retranslate and applyForm use the buttons, the menus and the row without null checks. The
// parent links make Qt delete the children with the bar.
HeaderBar::HeaderBar(const ThemeController &theme, LocalizationService &localization, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_localization(localization)
{
    setObjectName(QStringLiteral("headerBar"));
    m_menuButton = new HeaderIconButton(theme, ShellGlyph::menu, this);
    m_menuButton->setObjectName(QStringLiteral("headerMenu"));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("headerSearch"));
    m_search->setClearButtonEnabled(false);
    // The gaps are empty widgets, which applyForm can hide and resize like the other parts of the
    // row.
    m_searchGapBefore = new QWidget(this);
    m_searchGapAfter = new QWidget(this);
    m_themeButton = new HeaderIconButton(theme, ShellGlyph::lightMode, this);
    m_themeButton->setObjectName(QStringLiteral("headerTheme"));
    m_languageButton = new HeaderIconButton(theme, ShellGlyph::language, this);
    m_languageButton->setObjectName(QStringLiteral("headerLanguage"));
    m_notificationsButton = new HeaderIconButton(theme, ShellGlyph::notifications, this);
    m_notificationsButton->setObjectName(QStringLiteral("headerNotifications"));
    m_helpButton = new HeaderIconButton(theme, ShellGlyph::help, this);
    m_helpButton->setObjectName(QStringLiteral("headerHelp"));
    m_user = new UserMenuButton(theme, localization, this);

    // Each menu belongs to the button that opens it, which shows it to assistive technology.
    m_languageMenu = new QMenu(m_languageButton);
    m_languageMenu->setObjectName(QStringLiteral("languageMenu"));
    m_languageButton->setAccessiblePopup(m_languageMenu);
    m_notificationsMenu = new QMenu(m_notificationsButton);
    m_notificationsMenu->setObjectName(QStringLiteral("notificationsMenu"));
    m_notificationsButton->setAccessiblePopup(m_notificationsMenu);
    m_userMenu = new QMenu(m_user);
    m_userMenu->setObjectName(QStringLiteral("userMenu"));
    m_user->setAccessiblePopup(m_userMenu);

    m_row = new QHBoxLayout(this);
    m_row->setSpacing(0);
    m_row->addWidget(m_menuButton);
    // The stretch factors share the free width 1 : 3 : 1 between gap, field and gap, within the
    // limits that applyForm sets.
    m_row->addWidget(m_searchGapBefore, 1);
    m_row->addWidget(m_search, 3);
    m_row->addWidget(m_searchGapAfter, 1);
    m_row->addWidget(m_themeButton);
    m_row->addWidget(m_languageButton);
    m_row->addWidget(m_notificationsButton);
    m_row->addWidget(m_helpButton);
    m_row->addSpacing(headerStyle().gapBeforeUser);
    m_row->addWidget(m_user);

    // The bar does not open the drawer or switch the theme itself; it passes the clicks on as
    // signals and learns of a new theme through paletteChanged below.
    connect(m_menuButton, &QAbstractButton::clicked, this, &HeaderBar::menuRequested);
    connect(m_themeButton, &QAbstractButton::clicked, this, &HeaderBar::themeToggleRequested);
    connect(m_helpButton, &QAbstractButton::clicked, this, &HeaderBar::showPageHelpDialog);
    // Filled at each click, so the menu lists the languages the service has at that moment.
    connect(m_languageButton, &QAbstractButton::clicked, this, [this] {
        fillLanguageMenu();
        popUnder(m_languageMenu, m_languageButton);
    });
    connect(m_notificationsButton, &QAbstractButton::clicked, this,
            [this] { popUnder(m_notificationsMenu, m_notificationsButton); });
    connect(m_user, &QAbstractButton::clicked, this, [this] { popUnder(m_userMenu, m_user); });
    // Reports the action's data and not its text, so the value stays the same in each language.
    // The connection is to the menu, so it survives the rebuilding of the entries in retranslate.
    connect(m_userMenu, &QMenu::triggered, this,
            [this](QAction *action) { Q_EMIT userMenuSelected(action->data().toString()); });
    connect(m_languageMenu, &QMenu::triggered, this, [this](QAction *action) {
        // The current language is offered too; choosing it changes nothing.
        spawn(m_localization.changeLanguage(action->data().toString()));
    });
    // The style sheets and the search icon hold colours fixed when they were made, so a new
    // palette needs retranslate to build them again; a repaint alone would keep the old ones.
    connect(&theme, &ThemeController::paletteChanged, this, [this] {
        m_themeButton->setGlyph(m_theme.isDark() ? ShellGlyph::lightMode : ShellGlyph::darkMode);
        retranslate();
        update();
    });
    retranslate();
    // setCompact returns early for the form the bar starts in, so the wide form has to be applied
    // here once.
    applyForm();
}

// A call with the current form stops here; applyForm would otherwise set the sizes again and
// rebuild the menus through retranslate.
void HeaderBar::setCompact(bool compact)
{
    if (compact == m_compact) {
        return;
    }
    m_compact = compact;
    applyForm();
}

// Stores the texts without touching the screen; showPageHelpDialog reads them when it is called.
void HeaderBar::setHelp(QString title, QString body)
{
    m_helpTitle = std::move(title);
    m_helpBody = std::move(body);
}

// Splits the body at line breaks and keeps empty lines, so "a", an empty line and "b" arrive as
// three entries. An empty body gives one empty entry.
void HeaderBar::showPageHelpDialog()
{
    const HeaderStyle &s = headerStyle();
    showInfoDialog(this, {.namePrefix = QStringLiteral("pageHelp"),
                          .title = m_helpTitle,
                          .lines = m_helpBody.split(QLatin1Char('\n')),
                          .icon = Glyph::question,
                          .accent = m_theme.palette().primary,
                          .width = s.helpWidth,
                          .maxBodyHeight = s.helpMaxBodyHeight});
}

// Sets the form's properties for both cases, not just on the way into the compact form, so that
// switching back undoes what the other form has set.
void HeaderBar::applyForm()
{
    const HeaderStyle &s = headerStyle();
    if (m_compact) {
        m_row->setContentsMargins(s.compactSidePadding, s.compactVerticalPadding, s.compactSidePadding,
                                  s.compactVerticalPadding);
    } else {
        m_row->setContentsMargins(s.sidePadding, s.verticalPadding, s.sidePadding, s.verticalPadding);
    }
    m_menuButton->setVisible(m_compact);
    m_themeButton->setVisible(!m_compact);
    m_notificationsButton->setVisible(!m_compact);
    // Wide: the field centred in the free width, at most 360; compact: all the free width.
    m_searchGapBefore->setVisible(!m_compact);
    m_searchGapAfter->setVisible(true);
    // This pins both the minimum and the maximum width: 4 in the compact form, 16 in the wide one.
    m_searchGapAfter->setFixedWidth(m_compact ? s.compactGapAfterSearch : s.gapAfterSearch);
    m_searchGapAfter->setSizePolicy(m_compact ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The wide form lifts the maximum again and keeps 16 as the minimum, so this gap can grow like
    // the one before the field. It has to come after setFixedWidth, which would overwrite both
    // limits.
    if (!m_compact) {
        m_searchGapAfter->setMinimumWidth(s.gapAfterSearch);
        m_searchGapAfter->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    m_search->setFixedHeight(m_compact ? s.compactSearchHeight : s.searchHeight);
    // The compact form must lift the limit of 360, or the field could not take the free width.
    m_search->setMaximumWidth(m_compact ? QWIDGETSIZE_MAX : s.searchMaxWidth);
    m_menuButton->setIconSize(s.menuIconSize);
    // The theme and notifications buttons are left out because they show in the wide form alone,
    // and its size of 20 is already their default.
    for (HeaderIconButton *button : {m_languageButton, m_helpButton}) {
        button->setIconSize(m_compact ? s.compactIconSize : s.iconSize);
    }
    m_user->setCompact(m_compact);
    // Starts from the field's own font, so family and weight stay and just the pixel size changes.
    QFont hint = m_search->font();
    hint.setPixelSize(m_compact ? s.compactSearchHintSize : s.searchHintSize);
    m_search->setFont(hint);
    retranslate();
}

// Renews colours as well as texts, which is why a palette change calls it too. It may run any
// number of times. The language menu gets its style here but its entries on opening.
void HeaderBar::retranslate()
{
    const HeaderStyle &s = headerStyle();
    const ShellStyle style = shellStyle(m_theme.isDark());
    const AppPalette &palette = m_theme.palette();
    m_menuButton->setToolTip(QStringLiteral("Menu"));
    m_search->setPlaceholderText(QStringLiteral("Ara..."));
    m_search->setAccessibleName(QStringLiteral("Ara..."));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 12px; "
                                           "padding-left: 6px; color: %3; }"
                                           "QLineEdit:focus { border: 1.5px solid %4; }")
                                .arg(cssColour(style.searchFill), cssColour(style.searchOutline),
                                     cssColour(palette.onBackground), cssColour(palette.primary)));
    // The icon's action is added on the first run and reused afterwards; adding one each time
    // would line up a new icon with every change of theme or language. constFirst below relies on
    // it being there.
    if (m_search->actions().isEmpty()) {
        m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    }
    m_search->actions().constFirst()->setIcon([&] {
        // 36 real pixels at a ratio of 2 make 18 logical ones, so the glyph is drawn in an 18 by
        // 18 box and stays sharp on dense screens. A new pixmap has undefined contents, hence the
        // transparent fill.
        QPixmap icon(18 * 2, 18 * 2);
        icon.setDevicePixelRatio(2);
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        paintShellGlyph(painter, ShellGlyph::search, QRectF(0, 0, 18, 18), palette.mutedText);
        return QIcon(icon);
    }());
    // Glyph and tooltip name the mode to switch to, not the current one: a dark theme shows the
    // light-mode glyph.
    m_themeButton->setGlyph(m_theme.isDark() ? ShellGlyph::lightMode : ShellGlyph::darkMode);
    m_themeButton->setToolTip(
        m_theme.isDark()
            ? m_localization.translate(QStringLiteral("theme.switchToLight"), QStringLiteral("Light moda geç"))
            : m_localization.translate(QStringLiteral("theme.switchToDark"), QStringLiteral("Dark moda geç")));
    m_languageButton->setToolTip(m_localization.translate(QStringLiteral("language.label"), QStringLiteral("Dil")));
    m_notificationsButton->setToolTip(
        m_localization.translate(QStringLiteral("notifications.label"), QStringLiteral("Bildirimler")));
    m_helpButton->setToolTip(m_localization.translate(QStringLiteral("help.label"), QStringLiteral("Yardım")));
    m_user->retranslate();

    // Entries are rebuilt because their texts are translated. clear() deletes the menu's own
    // actions, so a pointer to one must not be kept across a call.
    m_notificationsMenu->clear();
    QAction *title = m_notificationsMenu->addAction(
        m_localization.translate(QStringLiteral("notifications.label"), QStringLiteral("Bildirimler")));
    title->setData(QStringLiteral("title"));
    // Disabled, the entry serves as a heading: it cannot be chosen and takes the muted colour of
    // the menu style's disabled rule.
    title->setEnabled(false);
    m_notificationsMenu->addSeparator();
    QAction *created = m_notificationsMenu->addAction(m_localization.translate(
        QStringLiteral("notifications.sessionCreated"), QStringLiteral("Yeni oturum oluşturuldu")));
    created->setData(QStringLiteral("n1"));
    QAction *connected = m_notificationsMenu->addAction(m_localization.translate(
        QStringLiteral("notifications.twoDevicesConnected"), QStringLiteral("2 cihaz şu an bağlı")));
    connected->setData(QStringLiteral("n2"));

    m_userMenu->clear();
    // Each row holds the value that userMenuSelected reports, the translation key and the fallback
    // text. The values are an interface to whoever handles the signal, so changing one means
    // changing the handler too.
    const struct {
        const char *value;
        const char *key;
        QString fallback;
    } entries[] = {
        {"profile", "user.menu.profile", QStringLiteral("Profilim")},
        {"upload-photo", "user.menu.uploadPhoto", QStringLiteral("Profil fotoğrafı yükle")},
        {"feedback", "feedback.send", QStringLiteral("Geri bildirim gönder")},
        {"logout", "auth.logout", QStringLiteral("Çıkış yap")},
    };
    for (const auto &entry : entries) {
        QAction *action =
            m_userMenu->addAction(m_localization.translate(QString::fromLatin1(entry.key), entry.fallback));
        action->setData(QString::fromLatin1(entry.value));
        action->setObjectName(QStringLiteral("userMenu_") + QString::fromLatin1(entry.value));
    }
    // Each arg call fills the lowest placeholders still open: two colours for %1 and %2, the
    // height 48 for %3, then %4 and %5. Reordering the calls would put values into the wrong
    // rules.
    const QString menuStyle =
        QStringLiteral("QMenu { background: %1; color: %2; border: none; border-radius: 12px; "
                       "font-size: 13px; } QMenu::item { padding: 0 20px; min-height: %3px; }"
                       "QMenu::item:disabled { color: %4; }"
                       "QMenu::item:selected:enabled { background: %5; color: %2; }")
            .arg(cssColour(palette.popupBackground), cssColour(palette.popupText))
            .arg(s.menuEntryHeight)
            .arg(cssColour(palette.mutedText), cssColour(withAlpha(palette.primary, s.menuSelectedAlpha)));
    for (QMenu *menu : {m_languageMenu, m_notificationsMenu, m_userMenu}) {
        menu->setStyleSheet(menuStyle);
    }
}

// Empties the menu first, since it runs at each opening and the entries would otherwise pile up.
void HeaderBar::fillLanguageMenu()
{
    m_languageMenu->clear();
    for (const AppLanguage &language : m_localization.languages()) {
        QAction *action = m_languageMenu->addAction(language.name);
        action->setData(language.code);
    }
}

// The point is the button's lower left corner, turned into screen coordinates because popup()
// expects those. The choice arrives later through the menu's triggered signal.
void HeaderBar::popUnder(QMenu *menu, QWidget *button)
{
    // popup(), not exec(): no nested event loop.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

// The gradient runs from corner to corner; the one pixel line along the bottom is painted last, or
// the gradient would cover it.
void HeaderBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ShellStyle style = shellStyle(m_theme.isDark());
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, style.headerTop);
    gradient.setColorAt(1, style.headerBottom);
    painter.fillRect(rect(), gradient);
    painter.fillRect(QRect(0, height() - 1, width(), 1), style.headerLine);
}

// Qt delivers LanguageChange to widgets when the installed translators change; the texts set in
// code have to be fetched again then.
void HeaderBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

} // namespace lumo
