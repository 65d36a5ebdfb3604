/*
 * Tests how the shell moves between its pages and what its rail, drawer, header and menus do, by
 * mouse, keyboard and accessibility actions. Most tests save a session, build a ShellWindow and
 * wait until it is exposed, then act on a control and compare the selected page, the page count
 * and what is shown. The session comes first because it decides which frame the shell starts with.
 * Selected pages replace each other, while login, registration and profile pages are stacked on
 * top. Token, account store and image picker are shared between the test and the shell, so a test
 * can read results from them directly.
 */
#include "portal/feedback_dialog.h"
#include "portal/general_settings_page.h"
#include "account/account_store.h"
#include "account/auth_api.h"
#include "account/external_sign_in.h"
#include "account/login_page.h"
#include "account/profile_page.h"
#include "account/register_page.h"
#include "app/animated_switcher.h"
#include "app/header_bar.h"
#include "app/home_page.h"
#include "app/main_shell.h"
#include "app/navigation_drawer.h"
#include "app/side_navigation_rail.h"
#include "app/sign_in_prompt_card.h"
#include "ui/gradient_button.h"
#include "core/access_token.h"
#include "core/ad_registry.h"
#include "core/localization_service.h"
#include "core/preferences.h"
#include "platform/image_picker/fake/fake_image_picker.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_action_button.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"
#include "support/accessible_lookup.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/test_env.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QSignalSpy>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

using namespace lumo;
using lumo::test::Press;

Q_DECLARE_METATYPE(lumo::ShellPage)

namespace {

// The shell as the main window holds it: inside the window's overlay host, so its dialogs show.
struct ShellWindow {
    // The member initialisers below have run by now, so theme, preferences and localization are
    // ready for the shell. Size and content are set before show(), which means the first layout
    // already has the requested width.
    ShellWindow(int width, std::shared_ptr<AccountStore> accounts, const test::BackendFixture &backend)
    {
        std::shared_ptr<AccessToken> token = backend.config.token;
        ShellServices services;
        services.ads = std::make_shared<AdRegistry>(backend.apiClient(token), token);
        services.accounts = std::move(accounts);
        services.localization = localization;
        services.preferences = preferences;
        // Moved from last, as the ad registry above still needs the token twice.
        services.token = std::move(token);
        shell = new MainShell(theme, services);
        host.setContent(shell);
        host.resize(width, 700);
        host.show();
    }

    // Asks whether the widget would be visible if the host were, so the answer depends on what the
    // shell hides and not on the state of the desktop. The widget must not be null.
    [[nodiscard]] bool isShown(const QWidget *widget) const { return widget->isVisibleTo(&host); }

    // Gives null if no widget below the host has that name and type. The default type allows a
    // plain find(name) where any widget will do.
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return host.findChild<T *>(name);
    }

    // The page switch has ended and the selected page is live.
    [[nodiscard]] bool settled() const { return !shell->pageSwitcher()->isFading(); }

    // The order of the members matters: they are destroyed from the bottom up, so the host and the
    // shell inside it go before the theme, preferences and localization they use.
    ThemeController theme;
    std::shared_ptr<Preferences> preferences = Preferences::openDefault();
    // Built-in languages, nothing loaded: every text is its Turkish fallback.
    std::shared_ptr<LocalizationService> localization = std::make_shared<LocalizationService>(preferences);
    OverlayHost host;
    // Handed to the host as its content; this pointer is only for access and is never deleted
    // here.
    MainShell *shell = nullptr;
};

// An empty name stands for no page, so a comparison fails with a readable message instead of a
// crash.
QString shownPageName(const MainShell &shell)
{
    return shell.currentPage() != nullptr ? shell.currentPage()->objectName() : QString();
}

} // namespace

class TestShellNavigation final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A backend that can't listen ends the run here, with the server's own error text.
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }

    // Runs before each data row as well. The picker is new each time, so queued answers and its
    // count of picks don't leak into the next row; the store gets the same object, which lets a
    // test script the answers through m_picker.
    void init()
    {
        m_backend.reset();
        m_config.resetProcessState();
        m_picker = std::make_shared<platform::FakeImagePicker>();
        m_accounts = std::make_shared<AccountStore>(
            std::make_shared<AuthApi>(m_backend.accountClient()), m_backend.config.token, m_backend.config.preferences,
            std::shared_ptr<ExternalSignInClient>(createDesktopExternalSignIn()), m_picker);
    }

    // By now the window of the test is destroyed, so the store can go, and the process state is
    // reset after it.
    void cleanup()
    {
        m_accounts.reset();
        m_config.resetProcessState();
    }

    // Which frame the shell shows for an account and a width: rail from 960 on, else the drawer's
    // menu button in a narrow header; on a wide window no header on home; a guest sees none of it.
    void layoutFollowsWidthAndAccount_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<int>("width");
        // The page travels as an int and is turned back into a ShellPage in the test.
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("rail");
        QTest::addColumn<bool>("header");
        QTest::addColumn<bool>("compact");

        const int home = int(ShellPage::home);
        const int settings = int(ShellPage::settings);
        // In rows without a header the compact value is not looked at, since the test compares it
        // only where a header is expected.
        QTest::newRow("guest, wide: home alone") << false << 1280 << home << false << false << false;
        QTest::newRow("guest, narrow: home alone") << false << 700 << home << false << false << true;
        // 960 and 959 are the two sides of the breakpoint: at 960 the rail appears and home loses
        // its header, one pixel less and the header with its menu button takes over.
        QTest::newRow("960 wide, home: rail, no header") << true << 960 << home << true << false << false;
        QTest::newRow("959 narrow, home: header with menu") << true << 959 << home << false << true << true;
        QTest::newRow("960 wide, settings: rail and full header") << true << 960 << settings << true << true << false;
        QTest::newRow("959 narrow, settings: compact header") << true << 959 << settings << false << true << true;
    }

    void layoutFollowsWidthAndAccount()
    {
        QFETCH(bool, loggedIn);
        QFETCH(int, width);
        QFETCH(int, page);
        QFETCH(bool, rail);
        QFETCH(bool, header);
        QFETCH(bool, compact);
        if (loggedIn) {
            // Has to happen before the window is built, so that the shell already finds the
            // account when it first lays itself out.
            test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        }
        ShellWindow w(width, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        w.shell->selectPage(ShellPage(page));
        QTRY_VERIFY(w.settled());

        // Makes sure the shell really has the width of the row. If a minimum size pushed it from
        // 959 to 960 or more, the checks below would be about the wrong layout.
        QCOMPARE(w.shell->width(), width);
        QCOMPARE(w.isShown(w.shell->rail()), rail);
        QCOMPARE(w.isShown(w.shell->header()), header);
        QVERIFY(!w.shell->drawer()->isOpen());
        if (header) {
            // In the compact header the menu button takes the place of the theme and notification
            // buttons; language and help stay in both forms.
            QCOMPARE(w.isShown(w.find(QStringLiteral("headerMenu"))), compact);
            QCOMPARE(w.isShown(w.find(QStringLiteral("headerTheme"))), !compact);
            QCOMPARE(w.isShown(w.find(QStringLiteral("headerNotifications"))), !compact);
            QVERIFY(w.isShown(w.find(QStringLiteral("headerLanguage"))));
            QVERIFY(w.isShown(w.find(QStringLiteral("headerHelp"))));
            QCOMPARE(w.shell->header()->userButton()->isCompact(), compact);
        }
        if (!loggedIn) {
            QCOMPARE(shownPageName(*w.shell), QStringLiteral("homePage"));
        }
    }

    // Crossing 960 while shown switches between rail and drawer on the spot.
    void resizingAcrossTheBreakpointSwitchesRailAndDrawer()
    {
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        // Starts well above 960 so that the first resize crosses the breakpoint downwards.
        ShellWindow w(1100, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        QVERIFY(w.isShown(w.shell->rail()));
        w.host.resize(959, 700);
        QTRY_VERIFY(!w.isShown(w.shell->rail()));
        QVERIFY(w.isShown(w.shell->header()));
        // The drawer is left open on purpose: the next resize has to close it as well as bring
        // back the rail.
        QTest::mouseClick(w.find<QAbstractButton>(QStringLiteral("headerMenu")), Qt::LeftButton);
        QVERIFY(w.shell->drawer()->isOpen());
        w.host.resize(1000, 700);
        QTRY_VERIFY(w.isShown(w.shell->rail()));
        QVERIFY(!w.shell->drawer()->isOpen());
        // Home is still selected, and on a wide window home has no header.
        QVERIFY(!w.isShown(w.shell->header()));
    }

    // Every page but home needs an account: a guest gets the login page and keeps home, also after
    // a successful login there.
    void guardSendsGuestsToTheLoginPage_data()
    {
        QTest::addColumn<bool>("loginSucceeds");
        QTest::newRow("login page left with its back arrow") << false;
        QTest::newRow("login succeeds: refreshed, the refused page not selected") << true;
    }

    void guardSendsGuestsToTheLoginPage()
    {
        QFETCH(bool, loginSucceeds);
        ShellWindow w(1280, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        // The refused request must not change the selection: home stays selected with the login
        // page stacked on it, which makes two pages.
        w.shell->selectPage(ShellPage::dashboard);
        auto *login = qobject_cast<LoginPage *>(w.shell->currentPage());
        QVERIFY(login != nullptr);
        QCOMPARE(w.shell->selectedPage(), ShellPage::home);
        QCOMPARE(w.shell->pageCount(), 2);
        // Asking again while it is open doesn't stack a second login page.
        w.shell->selectPage(ShellPage::settings);
        QCOMPARE(w.shell->pageCount(), 2);
        QCOMPARE(w.shell->currentPage(), login);

        if (loginSucceeds) {
            // The signal carries just a bool, and no form is submitted here, so the session that a
            // real login would have stored has to be put into the token before it.
            test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        }
        // Emitted in place of the page, as if its form or its back arrow had been used.
        Q_EMIT login->finished(loginSucceeds);
        QTRY_COMPARE(w.shell->pageCount(), 1);
        // The dashboard that was asked for first is not opened afterwards, even if the login
        // succeeded.
        QCOMPARE(w.shell->selectedPage(), ShellPage::home);
        QCOMPARE(shownPageName(*w.shell), QStringLiteral("homePage"));
        // The rail depends on the account, so it shows up only in the row that logged in.
        QCOMPARE(w.isShown(w.shell->rail()), loginSucceeds);
        // The home page drops its sign-in card once logged in.
        QTRY_COMPARE(w.host.findChildren<SignInPromptCard *>().isEmpty(), loginSucceeds);
    }

    // The home page's sign-in card opens the real account pages; a success there shows the logged-in
    // shell at once, a page left with its back arrow changes nothing.
    void signInCardOpensTheAccountPages_data()
    {
        // Picks the button on the card and with it the page expected to open.
        QTest::addColumn<bool>("registration");
        QTest::addColumn<bool>("succeeds");

        QTest::newRow("Oturum Aç, logged in") << false << true;
        QTest::newRow("Oturum Aç, back arrow") << false << false;
        QTest::newRow("Hesap Oluştur, registered and logged in") << true << true;
        QTest::newRow("Hesap Oluştur, back arrow") << true << false;
    }

    void signInCardOpensTheAccountPages()
    {
        QFETCH(bool, registration);
        QFETCH(bool, succeeds);
        ShellWindow w(1280, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        auto *card = w.host.findChild<SignInPromptCard *>();
        QVERIFY(card != nullptr);
        // The conditional needs one common type for the two buttons.
        QAbstractButton *button = registration ? static_cast<QAbstractButton *>(card->registerButton())
                                               : static_cast<QAbstractButton *>(card->loginButton());
        QTest::mouseClick(button, Qt::LeftButton);
        // Read without waiting: the click itself has to put the account page on top.
        QWidget *page = w.shell->currentPage();
        // The exact class matters, as both pages would raise the page count in the same way.
        QVERIFY(registration ? qobject_cast<RegisterPage *>(page) != nullptr
                             : qobject_cast<LoginPage *>(page) != nullptr);
        if (succeeds) {
            test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        }
        // Called by name because page is a plain QWidget pointer that may be either class. The
        // call returns false if the page has no such signal, and within one thread it runs before
        // the next line.
        QVERIFY(QMetaObject::invokeMethod(page, "finished", Q_ARG(bool, succeeds)));
        QTRY_COMPARE(w.shell->pageCount(), 1);
        QCOMPARE(w.isShown(w.shell->rail()), succeeds);
        QTRY_COMPARE(w.host.findChildren<SignInPromptCard *>().isEmpty(), succeeds);
        QCOMPARE(w.shell->selectedPage(), ShellPage::home);
    }

    void loggedInUsersReachEveryPageFromTheRail()
    {
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        ShellWindow w(1280, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        // Starting from home and ending with it, each click goes to a page that isn't selected
        // yet, so each round shows a real change.
        for (const ShellPage page : {ShellPage::dashboard, ShellPage::devices, ShellPage::settings, ShellPage::home}) {
            QTest::mouseClick(w.shell->rail()->pageButton(page), Qt::LeftButton);
            QCOMPARE(w.shell->selectedPage(), page);
            QTRY_VERIFY(w.settled());
            // A page's object name is its key plus "Page", as in "settingsPage". It is compared
            // after the fade, when the new page is the live one.
            QCOMPARE(shownPageName(*w.shell), shellPageKey(page) + QStringLiteral("Page"));
            QVERIFY(w.shell->rail()->pageButton(page)->isChecked());
        }
        // Four switches later there is still one page: choosing from the rail replaces the page
        // and doesn't stack it.
        QCOMPARE(w.shell->pageCount(), 1);
    }

    void drawerEntriesCloseTheDrawerAndSelect()
    {
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        // 800 is below the breakpoint of 960, so the header has the menu button that opens the
        // drawer.
        ShellWindow w(800, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        QTest::mouseClick(w.find<QAbstractButton>(QStringLiteral("headerMenu")), Qt::LeftButton);
        QVERIFY(w.shell->drawer()->isOpen());
        QTest::mouseClick(w.shell->drawer()->entry(ShellPage::settings), Qt::LeftButton);
        // No waiting here: the entry has to close the drawer during the click.
        QVERIFY(!w.shell->drawer()->isOpen());
        QCOMPARE(w.shell->selectedPage(), ShellPage::settings);
        QTRY_COMPARE(shownPageName(*w.shell), QStringLiteral("settingsPage"));

        // A click on the backdrop beside the panel only closes it.
        QTest::mouseClick(w.find<QAbstractButton>(QStringLiteral("headerMenu")), Qt::LeftButton);
        // The point lies 50 pixels to the right of the panel but still on the drawer widget, which
        // covers the backdrop too.
        QTest::mouseClick(w.shell->drawer(), Qt::LeftButton, {}, QPoint(NavigationDrawer::kPanelWidth + 50, 300));
        QVERIFY(!w.shell->drawer()->isOpen());
        QCOMPARE(w.shell->selectedPage(), ShellPage::settings);
    }

    // The logout asks first: only "Çıkış Yap" logs out, from the rail, the drawer or the user menu,
    // worked by mouse, by keyboard or by a screen reader. The controls are found as a screen reader
    // finds them: by role and visible label.
    void logoutAsksFirst_data()
    {
        QTest::addColumn<int>("width");
        // The object name of the control that starts the logout. The test uses it to choose its
        // path and, for the user menu, to find the action.
        QTest::addColumn<QString>("from");
        QTest::addColumn<Press>("how");
        QTest::addColumn<bool>("confirm");

        QTest::newRow("rail, mouse, cancelled") << 1280 << QStringLiteral("railLogout") << Press::mouse << false;
        QTest::newRow("rail, mouse, confirmed") << 1280 << QStringLiteral("railLogout") << Press::mouse << true;
        QTest::newRow("rail, keyboard, cancelled") << 1280 << QStringLiteral("railLogout") << Press::keyboard << false;
        QTest::newRow("rail, keyboard, confirmed") << 1280 << QStringLiteral("railLogout") << Press::keyboard << true;
        QTest::newRow("rail, screen reader, cancelled")
            << 1280 << QStringLiteral("railLogout") << Press::screenReader << false;
        QTest::newRow("rail, screen reader, confirmed")
            << 1280 << QStringLiteral("railLogout") << Press::screenReader << true;
        QTest::newRow("drawer, mouse, confirmed") << 800 << QStringLiteral("drawerLogout") << Press::mouse << true;
        QTest::newRow("drawer, keyboard, confirmed")
            << 800 << QStringLiteral("drawerLogout") << Press::keyboard << true;
        QTest::newRow("drawer, screen reader, confirmed")
            << 800 << QStringLiteral("drawerLogout") << Press::screenReader << true;
        QTest::newRow("user menu, mouse, cancelled")
            << 1280 << QStringLiteral("userMenu_logout") << Press::mouse << false;
        // The user menu is tried on both sides of the breakpoint, since the header that holds it
        // has a different form on each.
        QTest::newRow("user menu, mouse, confirmed")
            << 800 << QStringLiteral("userMenu_logout") << Press::mouse << true;
        QTest::newRow("user menu, keyboard, confirmed")
            << 1280 << QStringLiteral("userMenu_logout") << Press::keyboard << true;
        QTest::newRow("user menu, screen reader, confirmed")
            << 1280 << QStringLiteral("userMenu_logout") << Press::screenReader << true;
    }

    void logoutAsksFirst()
    {
        QFETCH(int, width);
        QFETCH(QString, from);
        QFETCH(Press, how);
        QFETCH(bool, confirm);
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        // The store must know the name "ada": the user button is found by it further down, and a
        // cancelled logout has to leave it in place.
        m_accounts->restoreAccount();
        ShellWindow w(width, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        // Starting on settings serves two ends. The header is shown at both widths, so the user
        // menu can be reached, and a confirmed logout visibly moves the selection to home.
        w.shell->selectPage(ShellPage::settings);
        QTRY_VERIFY(w.settled());

        if (from == QLatin1String("drawerLogout")) {
            // The drawer is opened by the same means as the logout itself, so the keyboard and
            // screen reader rows never need a mouse.
            QVERIFY(test::press(test::findAccessible(&w.host, QAccessible::Button, QStringLiteral("Menu")), how));
            QTRY_VERIFY(w.shell->drawer()->isOpen());
            // Three similar labels are in play: "Çıkış yap" in the drawer and the user menu,
            // "Cikis" on the rail, and "Çıkış Yap" with a capital Y on the dialog's button.
            QVERIFY(test::press(test::findAccessible(&w.host, QAccessible::Button, QStringLiteral("Çıkış yap")), how));
            QVERIFY(!w.shell->drawer()->isOpen());
        } else if (from == QLatin1String("userMenu_logout")) {
            QMenu *menu = w.shell->header()->userMenu();
            // The role sets the user button apart from ordinary buttons, and its name is the
            // account's name.
            QWidget *user = test::findAccessible(&w.host, QAccessible::ButtonMenu, QStringLiteral("ada"));
            if (how == Press::screenReader) {
                // A screen reader opens the menu through its own action instead of a click.
                QVERIFY(test::doAccessibleAction(user, QAccessibleActionInterface::showMenuAction()));
                QTRY_VERIFY(menu->isVisible());
                // Looked up only once the menu is visible, since its entries are not on the
                // accessibility tree before that.
                QAccessibleInterface *entry =
                    test::findAccessibleInterface(&w.host, QAccessible::MenuItem, QStringLiteral("Çıkış yap"));
                QVERIFY(entry != nullptr && entry->actionInterface() != nullptr);
                // A screen reader can use only what an entry offers, so the press action has to be
                // listed before it is carried out.
                QVERIFY(entry->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
                entry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            } else if (how == Press::keyboard) {
                QVERIFY(test::press(user, how));
                QTRY_VERIFY(menu->isVisible());
                // Down the entries to "Çıkış yap", then Enter.
                for (int i = 0; i < menu->actions().size() && menu->activeAction() != menu->actions().last(); ++i) {
                    QTest::keyClick(menu, Qt::Key_Down);
                }
                // Reaching the last entry is not enough: it must also be the logout, or Enter
                // would trigger something else.
                QCOMPARE(menu->activeAction(), menu->findChild<QAction *>(from));
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                QTest::mouseClick(w.shell->header()->userButton(), Qt::LeftButton);
                QTRY_VERIFY(menu->isVisible());
                // The menu is opened by mouse, but the entry is triggered directly, without
                // working out its position.
                menu->findChild<QAction *>(from)->trigger();
            }
            // An action triggered from code leaves the menu open, and an open popup would take the
            // keyboard and mouse input meant for the dialog. After the keyboard path this does
            // nothing more.
            menu->close();
        } else {
            QVERIFY(test::press(test::findAccessible(&w.host, QAccessible::Button, QStringLiteral("Cikis")), how));
        }
        ConfirmDialogView *dialog = nullptr;
        // The assignment is part of the polled expression, so dialog holds the result of the last
        // search once the wait succeeds.
        QTRY_VERIFY((dialog = w.host.findChild<ConfirmDialogView *>()) != nullptr);
        QCOMPARE(dialog->options().title, QStringLiteral("Çıkış Onayı"));
        QWidget *answer = test::findAccessible(&w.host, QAccessible::Button,
                                               confirm ? QStringLiteral("Çıkış Yap") : QStringLiteral("Vazgeç"));
        // Found by label, but compared with the dialog's own button, so a control of the same name
        // elsewhere can't pass for it.
        QVERIFY(answer == (confirm ? dialog->confirmButton() : dialog->cancelButton()));
        if (how == Press::keyboard) {
            // The question starts on "Vazgeç"; Tab reaches "Çıkış Yap" and Enter answers.
            QTRY_COMPARE(QApplication::focusWidget(), dialog->cancelButton());
            // Without confirm the focus stays on "Vazgeç", so the same Return key below cancels.
            // Pressing Enter without reading thus never logs out.
            if (confirm) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), answer);
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        } else {
            QVERIFY(test::press(answer, how));
        }

        if (confirm) {
            // The logout doesn't have to be finished when the button returns, so its first effect
            // is waited for. The selection is expected to be home already at that moment.
            QTRY_VERIFY(!m_backend.config.token->isLoggedIn());
            QCOMPARE(w.shell->selectedPage(), ShellPage::home);
            QTRY_COMPARE(shownPageName(*w.shell), QStringLiteral("homePage"));
            QVERIFY(!w.isShown(w.shell->rail()));
            QVERIFY(!w.isShown(w.shell->header()));
            // The stored name may be cleared later than the token, hence a wait of its own.
            QTRY_VERIFY(!m_accounts->fullName().has_value());
        } else {
            // Once the dialog is gone, session, page and name must be as they were before the
            // question.
            QTRY_VERIFY(w.host.findChild<ConfirmDialogView *>() == nullptr);
            QVERIFY(m_backend.config.token->isLoggedIn());
            QCOMPARE(w.shell->selectedPage(), ShellPage::settings);
            QCOMPARE(m_accounts->fullName(), std::optional<QString>(QStringLiteral("ada")));
        }
    }

    // Both logos open the login page, also for an account that is logged in; a login there only
    // refreshes the shell.
    void logosOpenTheLoginPage_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("rail logo") << 1280;
        QTest::newRow("drawer logo") << 800;
    }

    void logosOpenTheLoginPage()
    {
        QFETCH(int, width);
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        ShellWindow w(width, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        // Home would prove little here, as it is what a fresh shell shows; with settings selected
        // the last checks can tell that the login kept the page.
        w.shell->selectPage(ShellPage::settings);
        // Uses the shell's own breakpoint, so at 1280 the logo in the rail is clicked and at 800
        // the one in the drawer.
        if (width >= MainShell::kWideFrom) {
            QTest::mouseClick(w.shell->rail()->logoButton(), Qt::LeftButton);
        } else {
            QTest::mouseClick(w.find<QAbstractButton>(QStringLiteral("headerMenu")), Qt::LeftButton);
            QTest::mouseClick(w.shell->drawer()->logoButton(), Qt::LeftButton);
            // The drawer has to be out of the way before the login page is used.
            QVERIFY(!w.shell->drawer()->isOpen());
        }
        auto *login = qobject_cast<LoginPage *>(w.shell->currentPage());
        QVERIFY(login != nullptr);
        // The session has existed since the start, so success changes nothing in the token and the
        // shell just returns to the page below.
        Q_EMIT login->finished(true);
        QTRY_COMPARE(w.shell->pageCount(), 1);
        QCOMPARE(w.shell->selectedPage(), ShellPage::settings);
        QVERIFY(m_backend.config.token->isLoggedIn());
    }

    // The user menu's entries lead where they say: the profile page, the photo choice (the avatar
    // follows the store), the feedback form's stand-in.
    void userMenuEntriesOpenTheirViews_data()
    {
        // These are the names of the menu actions without their "userMenu_" prefix, except
        // "upload-photo-cancel", which exists only in this test.
        QTest::addColumn<QString>("entry");
        QTest::newRow("profile") << QStringLiteral("profile");
        QTest::newRow("upload photo") << QStringLiteral("upload-photo");
        QTest::newRow("upload photo, cancelled") << QStringLiteral("upload-photo-cancel");
        QTest::newRow("feedback") << QStringLiteral("feedback");
    }

    void userMenuEntriesOpenTheirViews()
    {
        QFETCH(QString, entry);
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("me.png"));
        // A real picture is written to disk, because the avatar can show a photo only if the file
        // can be loaded.
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(photo));
        // The answer is queued before the menu is used. The cancel row queues none, and there the
        // avatar has to keep its initial.
        if (entry == QLatin1String("upload-photo")) {
            m_picker->answers.push_back([photo] { return std::optional<std::string>(photo.toStdString()); });
        }
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        ShellWindow w(1280, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        // A wide window has no header on home, so another page is selected to get at the user
        // button.
        w.shell->selectPage(ShellPage::dashboard);
        QTRY_VERIFY(w.settled());
        QTest::mouseClick(w.shell->header()->userButton(), Qt::LeftButton);
        QMenu *menu = w.shell->header()->userMenu();
        QTRY_VERIFY(menu->isVisible());
        // Turns the test's own cancel row back into the real action name, so both photo rows
        // trigger the same entry.
        const QString value = entry == QLatin1String("upload-photo-cancel") ? QStringLiteral("upload-photo") : entry;
        QAction *action = menu->findChild<QAction *>(QStringLiteral("userMenu_") + value);
        QVERIFY(action != nullptr);
        action->trigger();
        // trigger() alone doesn't close the popup, which would otherwise stay above whatever the
        // entry opens.
        menu->close();

        if (entry == QLatin1String("profile")) {
            QTRY_VERIFY(qobject_cast<ProfilePage *>(w.shell->currentPage()) != nullptr);
        } else if (entry == QLatin1String("upload-photo")) {
            QTRY_VERIFY(w.shell->header()->userButton()->showsPhoto());
            // The avatar and the store must agree: the picked path is kept as it was given.
            QCOMPARE(m_accounts->profilePhotoPath(), std::optional<QString>(photo));
        } else if (entry == QLatin1String("upload-photo-cancel")) {
            // Waiting for the pick comes first; without it the two checks below would pass before
            // the picker had even been asked.
            QTRY_COMPARE(m_picker->picks, 1);
            QVERIFY(!w.shell->header()->userButton()->showsPhoto());
            QVERIFY(w.shell->header()->userButton()->showsInitial());
        } else {
            QTRY_VERIFY(w.find<FeedbackDialogCard>(QStringLiteral("feedbackDialog")) != nullptr);
        }
        QVERIFY(m_backend.config.token->isLoggedIn());
    }

    // The settings page is the real one, and its "check now" reaches the shell's update request.
    void settingsPageAsksForAnUpdateCheck()
    {
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        ShellWindow w(1280, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        // Set up before the click, since a spy records only what is emitted after it is connected.
        QSignalSpy requests(w.shell, &MainShell::updateCheckRequested);
        w.shell->selectPage(ShellPage::settings);
        QTRY_VERIFY(w.settled());
        auto *page = qobject_cast<GeneralSettingsPage *>(w.shell->currentPage());
        QVERIFY(page != nullptr);
        QTest::mouseClick(page->checkNowButton(), Qt::LeftButton);
        // Compared without waiting: exactly one request has to go out during the click, neither
        // none nor two.
        QCOMPARE(requests.size(), 1);
    }

    void themeButtonFlipsTheMode()
    {
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        ShellWindow w(1280, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        w.shell->selectPage(ShellPage::settings);
        auto *button = w.find<QAbstractButton>(QStringLiteral("headerTheme"));
        // A new ThemeController starts dark, which fixes the direction of the first flip.
        QVERIFY(w.theme.isDark());
        // The tooltip names the mode a click leads to, not the current one: dark mode offers
        // "Light moda geç".
        QCOMPARE(button->toolTip(), QStringLiteral("Light moda geç"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!w.theme.isDark());
        // The mode itself changes during the click, while the tooltip is given time to follow.
        QTRY_COMPARE(button->toolTip(), QStringLiteral("Dark moda geç"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(w.theme.isDark());
    }

    void notificationsMenuHasFixedEntriesThatDoNothing()
    {
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        ShellWindow w(1280, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        w.shell->selectPage(ShellPage::dashboard);
        QTRY_VERIFY(w.settled());
        QTest::mouseClick(w.find<QAbstractButton>(QStringLiteral("headerNotifications")), Qt::LeftButton);
        QMenu *menu = w.shell->header()->notificationsMenu();
        QTRY_VERIFY(menu->isVisible());
        QStringList values;
        QStringList enabled;
        // Collects the values of the entries in menu order, with "-" for a separator, and
        // separately the texts of those that can be chosen.
        for (QAction *action : menu->actions()) {
            if (action->isSeparator()) {
                values << QStringLiteral("-");
                continue;
            }
            values << action->data().toString();
            if (action->isEnabled()) {
                enabled << action->text();
            }
        }
        QCOMPARE(values, (QStringList{"title", "-", "n1", "n2"}));
        // Only the two notifications are enabled, so the title entry is a heading that can't be
        // picked.
        QCOMPARE(enabled,
                 (QStringList{QStringLiteral("Yeni oturum oluşturuldu"), QStringLiteral("2 cihaz şu an bağlı")}));
        // Index 2 is "n1", after the title at 0 and the separator at 1.
        menu->actions().at(2)->trigger();
        menu->close();
        // Neither the selection nor the number of pages has moved, which is how the test sees that
        // the entry did nothing.
        QCOMPARE(w.shell->selectedPage(), ShellPage::dashboard);
        QCOMPARE(w.shell->pageCount(), 1);
    }

    void languageMenuOffersTheLanguagesAndSwitches()
    {
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        // Home has a header only below the breakpoint, so at 800 the language button is there
        // without selecting another page.
        ShellWindow w(800, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        QTest::mouseClick(w.find<QAbstractButton>(QStringLiteral("headerLanguage")), Qt::LeftButton);
        QMenu *menu = w.shell->header()->languageMenu();
        QTRY_VERIFY(menu->isVisible());
        QStringList codes;
        for (QAction *action : menu->actions()) {
            codes << action->data().toString();
        }
        // An exact list: an additional language, a separator or another order fails here, before
        // index 1 is used for English.
        QCOMPARE(codes, (QStringList{"tr", "en"}));
        menu->actions().at(1)->trigger();
        menu->close();
        // Read from the service the shell was given, so the menu has to switch the shared language
        // and not just its own mark.
        QTRY_COMPARE(w.localization->currentCode(), QStringLiteral("en"));
    }

    // The help button always shows the help of the selected page.
    void helpShowsTheSelectedPage_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("title");

        // Home is tried on a narrow window because the wide one has no header there and so no help
        // button.
        QTest::newRow("narrow home") << 800 << int(ShellPage::home) << QStringLiteral("Uzak masaüstü yardımı");
        QTest::newRow("wide dashboard") << 1280 << int(ShellPage::dashboard) << QStringLiteral("Dashboard yardımı");
        QTest::newRow("narrow devices") << 800 << int(ShellPage::devices) << QStringLiteral("Cihazlar yardımı");
        QTest::newRow("wide settings") << 1280 << int(ShellPage::settings) << QStringLiteral("Ayarlar yardımı");
    }

    void helpShowsTheSelectedPage()
    {
        QFETCH(int, width);
        QFETCH(int, page);
        QFETCH(QString, title);
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        ShellWindow w(width, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        w.shell->selectPage(ShellPage(page));
        QTRY_VERIFY(w.settled());
        QTest::mouseClick(w.find<QAbstractButton>(QStringLiteral("headerHelp")), Qt::LeftButton);
        QWidget *dialog = nullptr;
        // The dialog is looked for by name from the host, whose overlay shows it, and the pointer
        // is kept for reading its labels.
        QTRY_VERIFY((dialog = w.find(QStringLiteral("pageHelpDialog"))) != nullptr);
        QStringList texts;
        for (const QLabel *label : dialog->findChildren<QLabel *>()) {
            texts << label->text();
        }
        // The title only has to be among the labels; if it isn't, the message lists all of them,
        // separated by "|".
        QVERIFY2(texts.contains(title), qPrintable(texts.join(QLatin1Char('|'))));
    }

    // What the avatar and the name line show for the stored name and photo.
    void userButtonFollowsTheAccount_data()
    {
        // Three cases need telling apart: a name, an empty name and no name at all, so a plain
        // string wouldn't do.
        QTest::addColumn<std::optional<QString>>("fullName");
        QTest::addColumn<QString>("photo"); // "file": an existing picture, "gone": a deleted one
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("nameLine");
        QTest::addColumn<bool>("showsPhoto");
        QTest::addColumn<bool>("showsInitial");

        QTest::newRow("lower-case name: upper-cased initial")
            << std::optional<QString>(QStringLiteral("ada")) << QString() << "A"
            << "ada" << false << true;
        // An empty name is kept as it is and leaves the line blank, unlike a missing one, which
        // falls back to "Lumo User" in the next row. The initial is L in both.
        QTest::newRow("empty name: L and an empty line") << std::optional<QString>(QString()) << QString() << "L"
                                                         << "" << false << true;
        QTest::newRow("no name: L and Lumo User") << std::optional<QString>() << QString() << "L"
                                                  << "Lumo User" << false << true;
        QTest::newRow("photo shown instead of the initial") << std::optional<QString>(QStringLiteral("Ada")) << "file"
                                                            << "A"
                                                            << "Ada" << true << false;
        // The path is set but its file is missing: the button then shows neither photo nor
        // initial, although initial() still gives "A".
        QTest::newRow("deleted photo: plain circle") << std::optional<QString>(QStringLiteral("Ada")) << "gone"
                                                     << "A"
                                                     << "Ada" << false << false;
    }

    void userButtonFollowsTheAccount()
    {
        QFETCH(std::optional<QString>, fullName);
        QFETCH(QString, photo);
        QFETCH(QString, initial);
        QFETCH(QString, nameLine);
        QFETCH(bool, showsPhoto);
        QFETCH(bool, showsInitial);
        QTemporaryDir dir;
        std::optional<QString> photoPath;
        if (!photo.isEmpty()) {
            // The path is filled in for "gone" as well, but only "file" writes a picture there, so
            // "gone" points to a file that doesn't exist.
            photoPath = dir.filePath(QStringLiteral("me.png"));
            if (photo == QLatin1String("file")) {
                QImage picture(8, 8, QImage::Format_RGB32);
                picture.fill(Qt::blue);
                QVERIFY(picture.save(*photoPath));
            }
        }
        // The button is tested alone, without a shell. Theme and localization are declared before
        // it and therefore outlive it.
        ThemeController theme;
        const LocalizationService localization(m_config.preferences);
        UserMenuButton button(theme, localization);
        button.setAccount(fullName, photoPath);
        QCOMPARE(button.initial(), initial);
        QCOMPARE(button.nameLine(), nameLine);
        QCOMPARE(button.showsPhoto(), showsPhoto);
        QCOMPARE(button.showsInitial(), showsInitial);
        // Screen readers hear the visible name, or the button's purpose when none shows.
        QCOMPARE(button.accessibleName(), nameLine.isEmpty() ? QStringLiteral("Kullanıcı menüsü") : nameLine);
    }

    // The header's name follows the store: the stored name appears when the account is restored.
    void headerShowsTheRestoredName()
    {
        // A different name from the other tests, so a leftover "ada" could not pass for it.
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("grace")));
        ShellWindow w(1280, m_accounts, m_backend);
        // There is no waiting and no page selected, so the name has to be in place as soon as the
        // window is built. The button can be read even though home hides the header at this width.
        QCOMPARE(w.shell->header()->userButton()->nameLine(), QStringLiteral("grace"));
        QCOMPARE(w.shell->header()->userButton()->initial(), QStringLiteral("G"));
    }

    // Icon-only controls are found over the accessibility tree by their label.
    void controlsAreNamedForScreenReaders()
    {
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        ShellWindow w(1280, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        w.shell->selectPage(ShellPage::dashboard);
        QTRY_VERIFY(w.settled());
        // Hidden controls are in the list too: the drawer is closed and the menu button belongs to
        // the narrow header, yet their names must be right before they are ever shown. That works
        // because the widgets are asked directly and not searched for on screen.
        const QList<QPair<QWidget *, QString>> expected{
            {w.shell->rail()->pageButton(ShellPage::home), QStringLiteral("Uzak masaüstü")},
            {w.shell->rail()->pageButton(ShellPage::dashboard), QStringLiteral("Dashboard")},
            {w.shell->rail()->pageButton(ShellPage::devices), QStringLiteral("Cihazlar")},
            {w.shell->rail()->pageButton(ShellPage::settings), QStringLiteral("Ayarlar")},
            {w.shell->rail()->logoButton(), QStringLiteral("Giris ekranina git")},
            {w.shell->rail()->logoutButton(), QStringLiteral("Cikis")},
            {w.shell->drawer()->entry(ShellPage::devices), QStringLiteral("Cihazlar")},
            {w.shell->drawer()->logoutEntry(), QStringLiteral("Çıkış yap")},
            {w.find(QStringLiteral("headerTheme")), QStringLiteral("Light moda geç")},
            {w.find(QStringLiteral("headerLanguage")), QStringLiteral("Dil")},
            {w.find(QStringLiteral("headerNotifications")), QStringLiteral("Bildirimler")},
            {w.find(QStringLiteral("headerHelp")), QStringLiteral("Yardım")},
            {w.find(QStringLiteral("headerMenu")), QStringLiteral("Menu")},
            {w.find(QStringLiteral("headerSearch")), QStringLiteral("Ara...")},
        };
        for (const auto &[widget, name] : expected) {
            QVERIFY(widget != nullptr);
            // Qt creates the accessible object on request, so this works for widgets no screen
            // reader has touched.
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(accessible != nullptr);
            QCOMPARE(accessible->text(QAccessible::Name), name);
            // Must be tested before the general case: a rail entry is a button too and would
            // otherwise be expected to have the plain button role. A widget that is neither has
            // just its name checked.
            if (qobject_cast<RailPageButton *>(widget) != nullptr) {
                // Navigation entries read as page tabs, not as check boxes.
                QCOMPARE(accessible->role(), QAccessible::PageTab);
            } else if (qobject_cast<QAbstractButton *>(widget) != nullptr) {
                // A button that opens a menu has to announce it through its role.
                const bool opensMenu = widget->objectName() == QLatin1String("headerLanguage") ||
                                       widget->objectName() == QLatin1String("headerNotifications");
                QCOMPARE(accessible->role(), opensMenu ? QAccessible::ButtonMenu : QAccessible::Button);
            }
        }
        // Checked apart from the list because its label is the account's name and not a fixed
        // text.
        QCOMPARE(QAccessible::queryAccessibleInterface(w.shell->header()->userButton())->role(),
                 QAccessible::ButtonMenu);
    }

    // A screen reader's "Press" or "Toggle" on a rail entry switches the page, like a click, and only
    // the current page's entry stays selected.
    void railEntriesWorkThroughTheirAccessibilityAction_data()
    {
        QTest::addColumn<ShellPage>("page");
        QTest::addColumn<QString>("action");
        QTest::newRow("toggle dashboard") << ShellPage::dashboard << QAccessibleActionInterface::toggleAction();
        QTest::newRow("toggle settings") << ShellPage::settings << QAccessibleActionInterface::toggleAction();
        QTest::newRow("press devices") << ShellPage::devices << QAccessibleActionInterface::pressAction();
        // Toggling the entry that is already selected must not switch it off, which would leave
        // the rail with no selected page.
        QTest::newRow("toggle the selected home") << ShellPage::home << QAccessibleActionInterface::toggleAction();
    }

    void railEntriesWorkThroughTheirAccessibilityAction()
    {
        QFETCH(ShellPage, page);
        QFETCH(QString, action);
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        ShellWindow w(1280, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        QVERIFY(test::doAccessibleAction(w.shell->rail()->pageButton(page), action));
        QCOMPARE(w.shell->selectedPage(), page);
        QTRY_VERIFY(w.settled());
        QCOMPARE(shownPageName(*w.shell), shellPageKey(page) + QStringLiteral("Page"));
        // Goes through all the pages, so it also catches an old entry that stays marked. The
        // widget and its accessible state are compared separately, as they could disagree.
        for (const ShellPage other : kShellPages) {
            RailPageButton *entry = w.shell->rail()->pageButton(other);
            QCOMPARE(entry->isChecked(), other == page);
            QCOMPARE(QAccessible::queryAccessibleInterface(entry)->state().selected, other == page);
        }
    }

    // Each control the keyboard reaches shows that it has the focus.
    void keyboardFocusIsDrawn_data()
    {
        // The values are object names, which the test passes to find().
        QTest::addColumn<QString>("control");
        // The test selects the dashboard, so this entry is not the selected one and its picture
        // changes through the focus alone.
        QTest::newRow("rail entry") << QStringLiteral("rail_devices");
        QTest::newRow("rail logo") << QStringLiteral("railLogo");
        QTest::newRow("rail logout") << QStringLiteral("railLogout");
        QTest::newRow("theme") << QStringLiteral("headerTheme");
        QTest::newRow("language") << QStringLiteral("headerLanguage");
        QTest::newRow("notifications") << QStringLiteral("headerNotifications");
        QTest::newRow("help") << QStringLiteral("headerHelp");
        QTest::newRow("user menu") << QStringLiteral("headerUser");
    }

    void keyboardFocusIsDrawn()
    {
        QFETCH(QString, control);
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        ShellWindow w(1280, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        w.shell->selectPage(ShellPage::dashboard);
        QTRY_VERIFY(w.settled());
        auto *button = w.find<QAbstractButton>(control);
        QVERIFY(button != nullptr);
        // The policy is a set of flags; the Tab bit has to be in it, or a keyboard user could
        // never reach the control.
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
        // The window may have given the first control its focus on showing (no ring then).
        button->clearFocus();
        // Draws the control into an image without the focus, as the picture to compare against.
        const QImage unfocused = button->grab().toImage();
        // The reason counts: Tab marks the focus as coming from the keyboard, which is the case in
        // which it has to be drawn.
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        QVERIFY2(button->grab().toImage() != unfocused, "the focused control looks the same");
    }

    // While a header menu is open its entries are on the accessibility tree under the button that
    // opened it, and the entry under the arrow keys is drawn as selected.
    void openMenusAreReadableAndShowTheirSelection_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("entry");
        QTest::newRow("user") << QStringLiteral("headerUser") << QStringLiteral("Profilim");
        QTest::newRow("language") << QStringLiteral("headerLanguage") << QStringLiteral("English");
        QTest::newRow("notifications") << QStringLiteral("headerNotifications")
                                       << QStringLiteral("Yeni oturum oluşturuldu");
    }

    void openMenusAreReadableAndShowTheirSelection()
    {
        QFETCH(QString, button);
        QFETCH(QString, entry);
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        ShellWindow w(1280, m_accounts, m_backend);
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        w.shell->selectPage(ShellPage::dashboard);
        QTRY_VERIFY(w.settled());
        // The entry must be missing while the menu is closed, otherwise finding it later would say
        // nothing about opening it.
        QVERIFY(test::findAccessibleInterface(&w.host, QAccessible::MenuItem, entry) == nullptr);
        auto *opener = w.find<QAbstractButton>(button);
        QVERIFY(opener != nullptr);
        QVERIFY(test::doAccessibleAction(opener, QAccessibleActionInterface::showMenuAction()));
        // The menu is a child of the button that opens it, so no list of buttons and menus is
        // needed here.
        auto *menu = opener->findChild<QMenu *>();
        QVERIFY(menu != nullptr);
        QTRY_VERIFY(menu->isVisible());
        QAccessibleInterface *item = test::findAccessibleInterface(&w.host, QAccessible::MenuItem, entry);
        QVERIFY2(item != nullptr, qPrintable(entry));
        // The entry has to hang under this very menu; an entry with the same text in another menu
        // would not do.
        QCOMPARE(item->parent()->object(), menu);

        QAction *first = nullptr;
        // Skips headings and separators: in the notifications menu the title is disabled, so "n1"
        // is the first entry that can be selected.
        for (QAction *action : menu->actions()) {
            if (action->isEnabled() && !action->isSeparator()) {
                first = action;
                break;
            }
        }
        QVERIFY(first != nullptr);
        // Opening the menu may already have selected an entry, so the selection is cleared to get
        // a picture without one.
        menu->setActiveAction(nullptr);
        const QImage plain = menu->grab().toImage();
        menu->setActiveAction(first);
        QVERIFY2(menu->grab().toImage() != plain, "the selected entry looks like the others");
        // The popup is closed before the window it belongs to is destroyed at the end of the test.
        menu->hide();
    }

private:
    // Resets the process state around each test and supplies the preferences for the test that
    // builds a user button alone.
    test::IsolatedConfig m_config;
    test::BackendFixture m_backend;
    // Shared with the account store, so the answers and the pick count seen here are those the
    // store works with.
    std::shared_ptr<platform::FakeImagePicker> m_picker;
    std::shared_ptr<AccountStore> m_accounts;
};

// Creates the QApplication that widgets, menus and the accessibility tree depend on.
QTEST_MAIN(TestShellNavigation)
#include "tst_shell_navigation.moc"
