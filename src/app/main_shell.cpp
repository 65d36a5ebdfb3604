#include "app/main_shell.h"

#include "account/account_pages.h"
#include "account/account_store.h"
#include "app/animated_switcher.h"
#include "app/header_bar.h"
#include "app/home_page.h"
#include "app/navigation_drawer.h"
#include "app/shell_navigation.h"
#include "app/shell_placeholder_page.h"
#include "app/side_navigation_rail.h"
#include "core/access_token.h"
#include "core/api_client.h"
#include "core/ad_registry.h"
#include "core/async.h"
#include "core/localization_service.h"
#include "core/preferences.h"
#include "portal/feedback_dialog.h"
#include "portal/general_settings_page.h"
#include "portal/dashboard_page.h"
#include "ui/animation_curves.h"
#include "ui/confirm_dialog.h"
#include "ui/page_focus.h"
#include "ui/theme.h"
#include "remote/host/host_page.h"
#include "remote/session/remote_session_api.h"
#include "remote/workspace/device_lookup_page.h"
#include "remote/workspace/device_lookup_store.h"
#include "remote/workspace/viewer_workspace_page.h"

#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace lumo {

Q_LOGGING_CATEGORY(lcShell, "lumo.app.shell")

namespace {

// The page change: 360 ms, each page sliding by (0.04, 0.02) of its size as it fades, both aligned
// at the top centre.
SwitchTransition pageTransition()
{
    return {.duration = std::chrono::milliseconds(360),
            .slide = QPointF(0.04, 0.02),
            .alignment = Qt::AlignTop | Qt::AlignHCenter};
}

// A page pushed over the shell arrives in 280 ms: it fades in (ease-out-cubic) while it slides from
// (0.04, 0.02) of its size to its place, over a still picture of what was on top. The live page is
// already current underneath and takes input at once; the overlay only paints.
class PageRouteOverlay final : public QWidget {
public:
    static constexpr int kDurationMs = 280;

    explicit PageRouteOverlay(QWidget *parent) : QWidget(parent), m_animation(new QVariantAnimation(this))
    {
        setObjectName(QStringLiteral("pageRouteTransition"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_animation->setDuration(kDurationMs);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setEasingCurve(curves::easeOutCubic());
        connect(m_animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        connect(m_animation, &QVariantAnimation::finished, this, [this] {
            hide();
            m_below = QPixmap();
            m_incoming = QPixmap();
        });
        hide();
    }

    void play(QPixmap below, QPixmap incoming)
    {
        m_below = std::move(below);
        m_incoming = std::move(incoming);
        setGeometry(parentWidget()->rect());
        raise();
        show();
        m_animation->stop();
        m_animation->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const qreal t = m_animation->currentValue().toReal();
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_below);
        painter.setOpacity(t);
        const QSizeF size = m_incoming.deviceIndependentSize();
        painter.drawPixmap(QPointF(0.04 * size.width() * (1 - t), 0.02 * size.height() * (1 - t)), m_incoming);
    }

private:
    QVariantAnimation *m_animation;
    QPixmap m_below;
    QPixmap m_incoming;
};

} // namespace

MainShell::MainShell(ThemeController &theme, ShellServices services, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_services(std::move(services)),
      m_navigation(new ShellNavigation([token = m_services.token] { return token && token->isLoggedIn(); },
                                       m_services.accounts, m_services.token, this)),
      m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("mainShell"));
    connect(&m_theme, &ThemeController::paletteChanged, this, qOverload<>(&QWidget::update));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    if (!m_services.ads) {
        // Start-up always passes one; a shell without it still works, its slots load their own.
        qCWarning(lcShell) << "no ad registry given; the shell makes its own";
        m_services.ads = std::make_shared<AdRegistry>(m_services.api, m_services.token);
    }
    if (!m_services.preferences) {
        // Start-up always passes the store it opened; a shell without one opens the file itself.
        qCWarning(lcShell) << "no preferences given; the shell opens its own";
        m_services.preferences = Preferences::openDefault();
    }
    if (!m_services.localization) {
        // Start-up always passes one; without it the shell shows the built-in Turkish texts.
        qCWarning(lcShell) << "no localization given; the shell makes its own";
        m_services.localization = std::make_shared<LocalizationService>(m_services.preferences, m_services.api);
    }
    const LocalizationService &localization = *m_services.localization;

    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("shellBody"));
    m_rail = new SideNavigationRail(m_theme, localization);
    m_header = new HeaderBar(m_theme, *m_services.localization);
    m_pages = new AnimatedSwitcher(nullptr, pageTransition());
    m_pages->setObjectName(QStringLiteral("pageSwitcher"));
    auto *row = new QHBoxLayout(m_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_rail);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_pages, 1);
    row->addLayout(column, 1);
    m_drawer = new NavigationDrawer(m_theme, localization, m_body);
    m_stack->addWidget(m_body);
    m_routeTransition = new PageRouteOverlay(this);

    connect(m_rail, &SideNavigationRail::pageSelected, this, &MainShell::selectPage);
    connect(m_rail, &SideNavigationRail::logoutRequested, this, [this] { spawn(confirmLogout()); });
    connect(m_rail, &SideNavigationRail::logoClicked, this, [this] { spawn(openLoginPage()); });
    connect(m_drawer, &NavigationDrawer::pageSelected, this, &MainShell::selectPage);
    connect(m_drawer, &NavigationDrawer::logoutRequested, this, [this] { spawn(confirmLogout()); });
    connect(m_drawer, &NavigationDrawer::logoClicked, this, [this] { spawn(openLoginPage()); });
    connect(m_header, &HeaderBar::menuRequested, m_drawer, &NavigationDrawer::open);
    connect(m_header, &HeaderBar::themeToggleRequested, this,
            [this] { spawn(m_theme.toggleThemeMode(m_services.preferences)); });
    connect(m_header, &HeaderBar::userMenuSelected, this, &MainShell::onUserMenuSelected);
    if (m_services.accounts) {
        connect(m_services.accounts.get(), &AccountStore::accountChanged, this, &MainShell::showAccount);
        // Once per window, before the header shows the name and photo.
        m_services.accounts->restoreAccount();
    }
    showAccount();

    buildShell();
}

MainShell::~MainShell() = default;

QWidget *MainShell::currentPage() const
{
    if (m_stack->currentWidget() != m_body) {
        return m_stack->currentWidget();
    }
    return m_pages->current();
}

int MainShell::pageCount() const
{
    return m_stack->count();
}

void MainShell::pushPage(QWidget *page)
{
    if (page == nullptr) {
        return;
    }
    m_drawer->close();
    QPixmap below;
    if (isVisible()) {
        below = m_stack->grab();
    }
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    focusPageStart(page);
    if (!below.isNull()) {
        static_cast<PageRouteOverlay *>(m_routeTransition)->play(std::move(below), page->grab());
    }
}

void MainShell::closePage(QWidget *page)
{
    if (page == nullptr || m_stack->indexOf(page) <= 0) {
        return;
    }
    const bool wasTop = m_stack->currentWidget() == page;
    const FocusReturn back = focusReturnFrom(page);
    m_stack->removeWidget(page);
    if (wasTop) {
        m_stack->setCurrentIndex(m_stack->count() - 1);
    }
    page->hide();
    page->deleteLater();
    if (wasTop) {
        focusShownPage(back);
    }
}

void MainShell::popPage()
{
    if (m_stack->count() <= 1) {
        return;
    }
    QWidget *top = m_stack->widget(m_stack->count() - 1);
    const FocusReturn back = focusReturnFrom(top);
    m_stack->removeWidget(top);
    m_stack->setCurrentIndex(m_stack->count() - 1);
    // Later: the pop may come from one of the page's own buttons.
    top->deleteLater();
    focusShownPage(back);
}

MainShell::FocusReturn MainShell::focusReturnFrom(QWidget *closing) const
{
    const QWidget *focus = QApplication::focusWidget();
    FocusReturn back;
    back.needed = focus == nullptr || closing->isAncestorOf(focus);
    // The control of the page below that had the focus last: the one that opened `closing`.
    const int below = m_stack->indexOf(closing) - 1;
    if (below >= 0) {
        back.control = m_stack->widget(below)->focusWidget();
    }
    return back;
}

void MainShell::focusShownPage(const FocusReturn &back)
{
    // Hiding the focused page handed the focus to whatever follows it in the window (the legal
    // footer, the rail): it goes back to the control that opened that page, else to the start of
    // the page now shown.
    QWidget *page = m_stack->currentWidget();
    if (page == nullptr || !back.needed) {
        return;
    }
    if (back.control && page->isAncestorOf(back.control) && back.control->isVisible() && back.control->isEnabled()) {
        back.control->setFocus(Qt::OtherFocusReason);
        return;
    }
    focusPageStart(page == m_body ? m_pages->current() : page);
}

HostPage *MainShell::openHostPage()
{
    if (!m_services.host.isComplete()) {
        qCWarning(lcShell) << "no host services; the host page can't open";
        return nullptr;
    }
    auto *page = new HostPage(hostSessionFactory(m_services.host), *m_services.ads);
    connect(page, &HostPage::backRequested, this, [this, page] { popIfTop(page); });
    pushPage(page);
    return page;
}

ViewerWorkspacePage *MainShell::openViewerWorkspace()
{
    if (!m_services.viewer.sessionApi) {
        qCWarning(lcShell) << "no session service; the viewer workspace can't open";
        return nullptr;
    }
    auto *page = new ViewerWorkspacePage(m_services.viewer, *m_services.ads, m_services.preferences);
    page->setWindowBridge(m_services.windowBridge);
    connect(page, &ViewerWorkspacePage::backRequested, this, [this, page] { popIfTop(page); });
    pushPage(page);
    return page;
}

bool MainShell::isWideLayout() const
{
    // The shell fills the window's content area, so its own width is the one that decides.
    return width() >= kWideFrom;
}

ShellPage MainShell::selectedPage() const
{
    return m_navigation->selectedPage();
}

bool MainShell::isLoggedIn() const
{
    return m_navigation->isLoggedIn();
}

void MainShell::selectPage(ShellPage page)
{
    if (!m_navigation->selectPage(page)) {
        qCInfo(lcShell) << "page needs an account; opening the login page";
        spawn(openLoginPage());
        return;
    }
    buildShell();
}

QCoro::Task<> MainShell::openLoginPage()
{
    const auto alive = m_liveness.token();
    const bool loggedIn = co_await runAccountPage(AccountPageKind::login);
    if (!alive || !loggedIn) {
        co_return;
    }
    // The page the guard refused stays unselected: the shell keeps its selection.
    refreshAfterLogin();
}

QCoro::Task<> MainShell::openLoginFromPrompt()
{
    const auto alive = m_liveness.token();
    const bool loggedIn = co_await runAccountPage(AccountPageKind::login);
    if (alive && loggedIn && m_home) {
        m_home->signedIn();
    }
}

QCoro::Task<> MainShell::openRegisterFromPrompt()
{
    const auto alive = m_liveness.token();
    const bool loggedIn = co_await runAccountPage(AccountPageKind::registration);
    if (alive && loggedIn && m_home) {
        m_home->signedIn();
    }
}

void MainShell::refreshAfterLogin()
{
    buildShell();
    if (m_home) {
        m_home->rebuild();
    }
    Q_EMIT refreshedAfterLogin();
}

QCoro::Task<> MainShell::confirmLogout()
{
    const auto alive = m_liveness.token();
    const LocalizationService &localization = *m_services.localization;
    // A named value: g++ 12 destroys a braced temporary inside a co_await twice, which released
    // the translation strings it shared with the localisation tables.
    ConfirmDialogOptions options{
        .title = localization.translate(QStringLiteral("auth.logoutConfirmTitle"), QStringLiteral("Çıkış Onayı")),
        .message = localization.translate(QStringLiteral("auth.logoutConfirmBody"),
                                          QStringLiteral("Oturumu kapatmak istediğinize emin misiniz?")),
        .confirmLabel = localization.translate(QStringLiteral("auth.logout"), QStringLiteral("Çıkış Yap")),
        .icon = Glyph::question,
        .destructive = true,
        .cancelLabel = localization.translate(QStringLiteral("common.cancel"), QStringLiteral("Vazgeç"))};
    const std::optional<bool> answer = co_await showConfirmDialog(this, std::move(options));
    // A click beside the dialog (no answer) keeps the account like "Vazgeç" does.
    if (!alive || answer != true) {
        co_return;
    }
    logOutAndGoHome();
}

void MainShell::logOutAndGoHome()
{
    // The token goes before the logout awaits anything, so the rebuild below is already a guest's.
    m_navigation->logOut();
    buildShell();
    if (m_home) {
        m_home->rebuild();
    }
}

void MainShell::buildShell()
{
    const bool wide = isWideLayout();
    const ShellNavigation::Frame frame = m_navigation->frame(wide);
    const ShellPage selected = m_navigation->selectedPage();
    m_builtWide = wide;
    m_rail->setVisible(frame.railVisible);
    m_rail->setSelectedPage(selected);
    m_drawer->setSelectedPage(selected);
    if (frame.shutsDrawer) {
        m_drawer->close();
    }
    m_header->setVisible(frame.headerVisible);
    m_header->setCompact(frame.compactHeader);
    const PageHelp help = pageHelp(*m_services.localization, selected);
    m_header->setHelp(help.title, help.body);

    const ShellPage shown = frame.shownPage;
    if (shown != m_shown) {
        const bool animate = m_shown.has_value();
        m_shown = shown;
        m_pages->setCurrent(makePage(shown), animate);
        // A page the user went to takes the focus (the rail entry that picked it, or the logout
        // button that is gone now, would otherwise keep it).
        if (animate && m_stack->currentWidget() == m_body) {
            m_pages->focusCurrentWhenLive();
        }
    }
}

QWidget *MainShell::makePage(ShellPage page)
{
    if (page == ShellPage::settings) {
        auto *settings = new GeneralSettingsPage(m_theme, *m_services.localization, m_services.toasts);
        connect(settings, &GeneralSettingsPage::updateCheckRequested, this, &MainShell::updateCheckRequested);
        return settings;
    }
    if (page == ShellPage::dashboard && m_services.dashboard) {
        return new DashboardPage(m_theme, m_services.dashboard,
                                 {.openHostPage = [this] { openHostPage(); },
                                  .openViewerWorkspace = [this] { openViewerWorkspace(); },
                                  .onOpenDevices = [this] { openDevicesPage(); }});
    }
    if (page == ShellPage::devices && m_services.devices) {
        // A new store for every visit: coming back starts empty.
        return new DeviceLookupPage(m_theme, std::make_shared<DeviceLookupStore>(m_services.devices));
    }
    if (page != ShellPage::home) {
        return new ShellPlaceholderPage(m_theme, *m_services.localization, page);
    }
    auto *home = new HomePage(m_theme,
                              {.openHostPage = [this] { openHostPage(); },
                               .openViewerWorkspace = [this] { openViewerWorkspace(); },
                               .onRefresh = [this] { refreshAfterLogin(); }},
                              *m_services.ads, m_services.token);
    connect(home, &HomePage::loginRequested, this, [this] { spawn(openLoginFromPrompt()); });
    connect(home, &HomePage::registerRequested, this, [this] { spawn(openRegisterFromPrompt()); });
    m_home = home;
    return home;
}

QCoro::Task<bool> MainShell::runAccountPage(AccountPageKind kind)
{
    const AccountPageServices services{.store = m_services.accounts, .theme = &m_theme, .navigator = this};
    if (!services.isComplete()) {
        qCWarning(lcShell) << "no account store; the account pages can't open";
        co_return false;
    }
    if (!m_navigation->beginAccountPage()) {
        co_return false;
    }
    const auto alive = m_liveness.token();
    bool result = false;
    switch (kind) {
    case AccountPageKind::login:
        result = co_await lumo::openLoginPage(services);
        break;
    case AccountPageKind::registration:
        result = co_await lumo::openRegisterPage(services);
        break;
    case AccountPageKind::profile:
        co_await lumo::openProfilePage(services);
        break;
    }
    if (alive) {
        m_navigation->endAccountPage();
    }
    co_return result;
}

QCoro::Task<> MainShell::openProfilePage()
{
    co_await runAccountPage(AccountPageKind::profile);
}

QCoro::Task<> MainShell::pickProfilePhoto()
{
    if (m_services.accounts) {
        const std::shared_ptr<AccountStore> store = m_services.accounts;
        // The avatar follows the store; a cancelled choice changes nothing.
        co_await store->pickProfilePhoto();
    }
}

void MainShell::showAccount()
{
    if (m_services.accounts) {
        m_header->userButton()->setAccount(m_services.accounts->fullName(), m_services.accounts->profilePhotoPath());
    } else {
        m_header->userButton()->setAccount(std::nullopt, std::nullopt);
    }
}

void MainShell::onUserMenuSelected(const QString &value)
{
    if (value == QLatin1String("profile")) {
        spawn(openProfilePage());
    } else if (value == QLatin1String("upload-photo")) {
        spawn(pickProfilePhoto());
    } else if (value == QLatin1String("feedback")) {
        spawn(openFeedbackDialog());
    } else if (value == QLatin1String("logout")) {
        spawn(confirmLogout());
    }
}

QCoro::Task<> MainShell::openFeedbackDialog()
{
    // The header may have left the screen while its menu was open.
    if (m_header->isHidden()) {
        co_return;
    }
    // A fresh client per record, on the network manager start-up owns.
    QPointer<QNetworkAccessManager> network = m_services.api ? m_services.api->network() : nullptr;
    const QString baseUrl = m_services.api ? m_services.api->baseUrl() : QString();
    FeedbackForm::ClientFactory makeClient = [network, token = m_services.token, baseUrl,
                                              preferences = m_services.preferences]() -> std::unique_ptr<ApiClient> {
        return network ? createApiClient(*network, token, baseUrl, preferences) : nullptr;
    };
    // Named: g++ 12 destroys a temporary inside a co_await twice.
    std::shared_ptr<const LocalizationService> localization = m_services.localization;
    co_await showFeedbackDialog(this, std::move(localization), std::move(makeClient));
}

void MainShell::popIfTop(QWidget *page)
{
    if (m_stack->indexOf(page) == m_stack->count() - 1) {
        popPage();
    }
}

void MainShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_routeTransition->setGeometry(rect());
    if (m_builtWide != isWideLayout()) {
        buildShell();
    }
}

void MainShell::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // The help of the selected page is read again in the new language.
        buildShell();
    }
}

void MainShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.palette().scaffold);
}

} // namespace lumo
