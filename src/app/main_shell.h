#pragma once

#include "account/page_navigator.h"
#include "app/shell_page.h"
#include "core/async.h"
#include "remote/session/host_services.h"
#include "remote/session/viewer_services.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class QStackedWidget;

namespace lumo {

class AccessToken;
class AccountStore;
class AdRegistry;
class AnimatedSwitcher;
class ApiClient;
class DesktopUpdateService;
class DashboardStore;
class DeviceInfoSource;
class HeaderBar;
class HomePage;
class HostPage;
class LocalizationService;
class Preferences;
class ShellNavigation;
class NavigationDrawer;
class SideNavigationRail;
class ThemeController;
class ToastService;
class ViewerWindowBridge;
class ViewerWorkspacePage;

// What the window and the shell's pages are built with, made at start-up (see shellServices()).
struct ShellServices {
    HostServices host;
    // The viewer workspace's.
    ViewerServices viewer;
    // The process's API client, on the network manager start-up owns.
    std::shared_ptr<ApiClient> api;
    // Who is signed in; without it the window is a guest's.
    std::shared_ptr<AccessToken> token;
    // The process's preferences, where the window's theme, language and toast corner are kept.
    std::shared_ptr<Preferences> preferences;
    // The ad configuration every page's slots share.
    std::shared_ptr<AdRegistry> ads;
    // The window's toasts; the root app gives it to the window's overlay host.
    std::shared_ptr<ToastService> toasts;
    // The window's language and the server's translations, which every translated text reads.
    std::shared_ptr<LocalizationService> localization;
    // The signed-in account; without it the account pages don't open and logout only drops the token.
    std::shared_ptr<AccountStore> accounts;
    // The main window's update checks and prompts; a detached viewer window has none.
    std::shared_ptr<DesktopUpdateService> updates;
    // The dashboard's counters and history, shared by every visit of the page.
    std::shared_ptr<DashboardStore> dashboard;
    // What the devices page looks codes up in; without it the page is not built.
    std::shared_ptr<DeviceInfoSource> devices;
    // The bridge to detached viewer windows; without it tabs can't move into windows of their own.
    std::shared_ptr<ViewerWindowBridge> windowBridge;
};

// The main window's page area after the splash. For a guest it is the home page alone. For a
// logged-in account it is the navigation frame: a side rail on wide windows (from kWideFrom), else
// a drawer opened from the header's menu button; the header bar (on a wide window not on home);
// and the selected page, which changes with a slide and fade. Every page but home needs an
// account: choosing one as a guest opens the login page instead. Pages the user opens from a page
// (host page, viewer workspace, the account pages) are stacked over all of it until they go back.
class MainShell final : public QWidget, public PageNavigator {
    Q_OBJECT

public:
    static constexpr int kWideFrom = 960;

    explicit MainShell(ThemeController &theme, ShellServices services = {}, QWidget *parent = nullptr);
    ~MainShell() override;

    // The top stacked page, else the selected page's view.
    [[nodiscard]] QWidget *currentPage() const;
    // 1 while only the shell's own pages show, one more for each stacked page.
    [[nodiscard]] int pageCount() const;

    // Shows `page` on top; the shell owns it until it is popped.
    void pushPage(QWidget *page);
    // The account pages' navigator: on top of the stack, and taken away wherever they are.
    void showPage(QWidget *page) override { pushPage(page); }
    void closePage(QWidget *page) override;
    // Takes the top page off and deletes it; the shell's own pages always stay.
    void popPage();
    // Null when the page's services are missing.
    HostPage *openHostPage();
    ViewerWorkspacePage *openViewerWorkspace();

    [[nodiscard]] ShellPage selectedPage() const;
    // A guest when the services have no token.
    [[nodiscard]] bool isLoggedIn() const;
    [[nodiscard]] bool isWideLayout() const;
    // The page guard: home always, the others only while logged in, else the login page opens and
    // the selection stays.
    void selectPage(ShellPage page);
    void openDevicesPage() { selectPage(ShellPage::devices); }
    // Completes when the login page has closed; a successful login refreshes the shell.
    QCoro::Task<> openLoginPage();
    // After a login: the logged-in layout on the selected page.
    void refreshAfterLogin();
    // Asks first; only an explicit yes logs out.
    QCoro::Task<> confirmLogout();
    void logOutAndGoHome();

    [[nodiscard]] SideNavigationRail *rail() const { return m_rail; }
    [[nodiscard]] HeaderBar *header() const { return m_header; }
    [[nodiscard]] NavigationDrawer *drawer() const { return m_drawer; }
    [[nodiscard]] AnimatedSwitcher *pageSwitcher() const { return m_pages; }

Q_SIGNALS:
    // The shell switched to the logged-in layout after a login (the required-version check hangs here).
    void refreshedAfterLogin();
    // The settings page's "check now": a manual update check, the same the title bar asks for.
    void updateCheckRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    enum class AccountPageKind { login, registration, profile };

    // Stacks the account page and yields true when it closed with success (a login).
    QCoro::Task<bool> runAccountPage(AccountPageKind kind);
    QCoro::Task<> openProfilePage();
    QCoro::Task<> pickProfilePhoto();
    QCoro::Task<> openFeedbackDialog();
    void showAccount();
    // Brings rail, header, drawer and page in line with the account, the width and the selection.
    void buildShell();
    [[nodiscard]] QWidget *makePage(ShellPage page);
    // Pops `page` when it is the top page (its back arrow may fire after something was pushed over it).
    void popIfTop(QWidget *page);
    // Where the focus goes when a page on the stack closes, taken before it closes.
    struct FocusReturn {
        bool needed = false; // the closing page held the focus (or nothing did)
        QPointer<QWidget> control;
    };
    [[nodiscard]] FocusReturn focusReturnFrom(QWidget *closing) const;
    void focusShownPage(const FocusReturn &back);
    void onUserMenuSelected(const QString &value);
    QCoro::Task<> openLoginFromPrompt();
    QCoro::Task<> openRegisterFromPrompt();

    ThemeController &m_theme;
    ShellServices m_services;
    ShellNavigation *m_navigation = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_body = nullptr; // the shell's own layer, the stack's bottom page
    SideNavigationRail *m_rail = nullptr;
    HeaderBar *m_header = nullptr;
    AnimatedSwitcher *m_pages = nullptr;
    NavigationDrawer *m_drawer = nullptr;
    QWidget *m_routeTransition = nullptr; // paints a pushed page's arrival
    QPointer<HomePage> m_home;
    std::optional<ShellPage> m_shown; // the page in the switcher
    std::optional<bool> m_builtWide;
    Liveness m_liveness;
};

} // namespace lumo
