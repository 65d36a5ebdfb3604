/*
 * Drives the main window by keyboard and checks which widget holds the focus after each step. A
 * test first saves a session if it needs a logged-in user, then builds a MainWindow, waits for
 * ready(), and only then touches the shell. Page changes are animated, so focus checks after them
 * poll until the focus arrives. All tests share one backend fixture, whose state is reset around
 * each of them.
 */
#include "account/account_pages.h"
#include "account/account_store.h"
#include "account/auth_api.h"
#include "account/external_sign_in.h"
#include "account/login_page.h"
#include "account/register_page.h"
#include "account/verify_email_page.h"
#include "app/animated_switcher.h"
#include "app/main_shell.h"
#include "app/root_app.h"
#include "app/side_navigation_rail.h"
#include "app/sign_in_prompt_card.h"
#include "core/access_token.h"
#include "core/ad_registry.h"
#include "platform/image_picker/fake/fake_image_picker.h"
#include "portal/dashboard_api.h"
#include "portal/dashboard_store.h"
#include "remote/workspace/devices_api.h"
#include "remote/workspace/devices_repository.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/test_env.h"
#include "ui/gradient_button.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <chrono>

using namespace lumo;
using namespace std::chrono_literals;

namespace {

// The main window as start-up builds it (frame, legal footer, shell), past its splash.
struct MainWindow {
    MainWindow(int width, std::shared_ptr<AccountStore> accounts, const test::BackendFixture &backend)
    {
        // One token object goes to the API clients and the shell alike, so a session saved through
        // the fixture's token is seen by all of them.
        const std::shared_ptr<AccessToken> token = backend.config.token;
        ShellServices services;
        services.ads = std::make_shared<AdRegistry>(backend.apiClient(token), token);
        services.accounts = std::move(accounts);
        services.token = token;
        services.dashboard = std::make_shared<DashboardStore>(std::make_shared<DashboardApi>(backend.apiClient(token)));
        services.devices = std::make_shared<DevicesRepository>(std::make_shared<DevicesApi>(backend.apiClient(token)));
        root = std::make_unique<RootApp>(std::nullopt, services, nullptr, 1ms);
        root->resize(width, 800);
        root->show();
    }

    // Must succeed before any other member is used: the shell may not exist yet when the window
    // appears, and settled() dereferences it unchecked. The window is activated first because
    // QApplication::focusWidget() reports a widget only while one of the application's windows is
    // active.
    [[nodiscard]] bool ready()
    {
        root->activateWindow();
        return QTest::qWaitForWindowActive(root.get()) &&
               QTest::qWaitFor([this] { return shell() != nullptr && !root->home()->isFading(); });
    }

    [[nodiscard]] MainShell *shell() const { return root->shell(); }
    [[nodiscard]] bool settled() const { return !shell()->pageSwitcher()->isFading(); }
    [[nodiscard]] QWidget *footer() const { return root->findChild<QWidget *>(QStringLiteral("legalFooter")); }

    std::unique_ptr<RootApp> root;
};

// Where the focus is, for messages.
QString describe(const QWidget *widget)
{
    // No widget is a normal answer here, since focusWidget() returns null when nothing has the
    // focus.
    if (widget == nullptr) {
        return QStringLiteral("nothing");
    }
    // Builds up a text such as QPushButton#ok "Tamam": the class, then the object name and the
    // accessible name where they are set.
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) {
        name += QLatin1Char('#') + widget->objectName();
    }
    if (!widget->accessibleName().isEmpty()) {
        name += QStringLiteral(" \"%1\"").arg(widget->accessibleName());
    }
    return name;
}

// Strictly inside: isAncestorOf() is false for the container itself, so a page that holds the
// focus on its own frame doesn't count. A null on either side gives false.
bool isInside(const QWidget *widget, const QWidget *container)
{
    return widget != nullptr && container != nullptr && container->isAncestorOf(widget);
}

// Looks a field up by the label a screen reader would announce; the first match wins, and null
// means the page has none.
QLineEdit *fieldNamed(const QWidget *page, const QString &label)
{
    for (QLineEdit *field : page->findChildren<QLineEdit *>()) {
        if (field->accessibleName() == label) {
            return field;
        }
    }
    return nullptr;
}

QAbstractButton *backArrow(const QWidget *page)
{
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
        if (button->accessibleName() == QLatin1String("Geri")) {
            return button;
        }
    }
    return nullptr;
}

} // namespace

// Has to stand outside any namespace; it lets ShellPage values travel through QTest data columns.
Q_DECLARE_METATYPE(lumo::ShellPage)

// Where the keyboard focus goes as a keyboard-only user moves through the main window: into each
// page they pick or open, back to what opened a page when it closes, never to the legal footer, and
// through the rail in the order it is drawn without invisible stops.
class TestShellFocus final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // When this fails, Qt Test runs none of the tests, so they can rely on a listening backend.
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }

    // Runs before each data row too. The store is built last because it takes its client, token
    // and preferences from the fixture that was just reset.
    void init()
    {
        m_backend.reset();
        m_config.resetProcessState();
        m_accounts = std::make_shared<AccountStore>(
            std::make_shared<AuthApi>(m_backend.accountClient()), m_backend.config.token, m_backend.config.preferences,
            std::shared_ptr<ExternalSignInClient>(createDesktopExternalSignIn()),
            std::make_shared<platform::FakeImagePicker>());
    }

    // The test's window is a local variable and already gone, even after a failed check, which
    // returns from the test. The fixture's store is dropped before the state is reset.
    void cleanup()
    {
        m_accounts.reset();
        m_config.resetProcessState();
    }

    void pickingAPageFromTheRailFocusesThePage_data()
    {
        // Home has no row of its own, as each row ends by going back to it.
        QTest::addColumn<ShellPage>("page");
        QTest::newRow("dashboard") << ShellPage::dashboard;
        QTest::newRow("devices") << ShellPage::devices;
        QTest::newRow("settings") << ShellPage::settings;
    }

    void pickingAPageFromTheRailFocusesThePage()
    {
        QFETCH(ShellPage, page);
        // Saved before the window is built, so the shell starts out logged in and has its rail.
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        MainWindow w(1280, m_accounts, m_backend);
        QVERIFY(w.ready());

        QAbstractButton *entry = w.shell()->rail()->pageButton(page);
        entry->setFocus(Qt::TabFocusReason);
        QTest::keyClick(entry, Qt::Key_Space);
        // The selection changes at once, while the page on screen is still fading; that is why the
        // next two checks wait.
        QCOMPARE(w.shell()->selectedPage(), page);
        QTRY_VERIFY(w.settled());
        QTRY_VERIFY2(isInside(QApplication::focusWidget(), w.shell()->currentPage()),
                     qPrintable(describe(QApplication::focusWidget())));

        // And back home: the page that went away had the focus, so home takes it.
        QAbstractButton *home = w.shell()->rail()->pageButton(ShellPage::home);
        home->setFocus(Qt::TabFocusReason);
        QTest::keyClick(home, Qt::Key_Space);
        QTRY_VERIFY(w.settled());
        QTRY_VERIFY2(isInside(QApplication::focusWidget(), w.shell()->currentPage()),
                     qPrintable(describe(QApplication::focusWidget())));
    }

    // The account pages open on their first field; their back arrow (Return) closes them and the
    // focus goes back to the control that opened them, not to the legal footer.
    void accountPagesStartOnTheirFirstField_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("opener"); // "logo", "login card", "register card"
        QTest::addColumn<QString>("firstField");

        // The logo sits in the rail, which needs a login, whereas the sign-in card is there for
        // guests only. The opener thus decides the loggedIn value of each row.
        QTest::newRow("login page from the rail's logo") << true << "logo"
                                                         << "E-posta";
        QTest::newRow("login page from the sign-in card") << false << "login card"
                                                          << "E-posta";
        QTest::newRow("registration page from the sign-in card") << false << "register card"
                                                                 << "Ad Soyad";
    }

    void accountPagesStartOnTheirFirstField()
    {
        QFETCH(bool, loggedIn);
        QFETCH(QString, opener);
        QFETCH(QString, firstField);
        if (loggedIn) {
            test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        }
        MainWindow w(1280, m_accounts, m_backend);
        QVERIFY(w.ready());

        QAbstractButton *button = nullptr;
        if (opener == QLatin1String("logo")) {
            button = w.shell()->rail()->logoButton();
        } else {
            auto *card = w.root->findChild<SignInPromptCard *>();
            QVERIFY(card != nullptr);
            // The casts give both branches of the conditional the same pointer type.
            button = opener == QLatin1String("login card") ? static_cast<QAbstractButton *>(card->loginButton())
                                                           : static_cast<QAbstractButton *>(card->registerButton());
        }
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        // The account page is stacked on top of the selected one, so the count goes from 1 to 2,
        // and currentPage() is the new page from then on.
        QTRY_COMPARE(w.shell()->pageCount(), 2);
        QWidget *page = w.shell()->currentPage();
        QTRY_COMPARE(QApplication::focusWidget(), fieldNamed(page, firstField));

        QAbstractButton *back = backArrow(page);
        QVERIFY(back != nullptr);
        back->setFocus(Qt::TabFocusReason);
        QTest::keyClick(back, Qt::Key_Return);
        // Once the count is back to 1 the page is closed, so neither page nor back is used below.
        QTRY_COMPARE(w.shell()->pageCount(), 1);
        // Comes before the exact comparison because its message describes the widget that wrongly
        // got the focus.
        QVERIFY2(!isInside(QApplication::focusWidget(), w.footer()), qPrintable(describe(QApplication::focusWidget())));
        QCOMPARE(QApplication::focusWidget(), button);
    }

    void verificationPageStartsOnItsFirstBox()
    {
        MainWindow w(1280, m_accounts, m_backend);
        QVERIFY(w.ready());
        // The page borrows the theme from the window and navigates through its shell, so both must
        // outlive it.
        const AccountPageServices services{.store = m_accounts, .theme = &w.root->theme(), .navigator = w.shell()};
        // Created directly, with made-up account data, instead of going through a registration.
        // The shell is handed the page and the test doesn't delete it.
        auto *verify =
            new VerifyEmailPage(services, QStringLiteral("u1"), QStringLiteral("a@b.cc"), QStringLiteral("secret1"));
        w.shell()->showPage(verify);
        QTRY_COMPARE(QApplication::focusWidget(), verify->findChild<QWidget *>(QStringLiteral("codeDigit0")));
        w.shell()->closePage(verify);
        QVERIFY2(!isInside(QApplication::focusWidget(), w.footer()), qPrintable(describe(QApplication::focusWidget())));
    }

    // Tab runs down the rail as it is drawn: logo, the four pages, then "Cikis".
    void railTabOrderFollowsTheRail()
    {
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        MainWindow w(1280, m_accounts, m_backend);
        QVERIFY(w.ready());
        SideNavigationRail *rail = w.shell()->rail();
        // The logo is missing from the list because it gets the focus to begin with: five Tab
        // presses then have to reach these five in order.
        const QList<QWidget *> expected{rail->pageButton(ShellPage::home), rail->pageButton(ShellPage::dashboard),
                                        rail->pageButton(ShellPage::devices), rail->pageButton(ShellPage::settings),
                                        rail->logoutButton()};
        rail->logoButton()->setFocus(Qt::TabFocusReason);
        for (QWidget *next : expected) {
            // The key goes to whatever has the focus now, as a real key press would, so an extra
            // stop shows up as a mismatch at once.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    // A full round of Tab through the window never stops on an unnamed scroll container (nothing to
    // see or to press there).
    void noScrollContainerIsATabStop_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<ShellPage>("page");
        // A guest's home page has the sign-in card and no rail, so its Tab round differs from the
        // logged-in one.
        QTest::newRow("guest home") << false << ShellPage::home;
        QTest::newRow("home") << true << ShellPage::home;
        QTest::newRow("dashboard") << true << ShellPage::dashboard;
        QTest::newRow("devices") << true << ShellPage::devices;
        QTest::newRow("settings") << true << ShellPage::settings;
    }

    void noScrollContainerIsATabStop()
    {
        QFETCH(bool, loggedIn);
        QFETCH(ShellPage, page);
        if (loggedIn) {
            test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
        }
        MainWindow w(1280, m_accounts, m_backend);
        QVERIFY(w.ready());
        w.shell()->selectPage(page);
        QTRY_VERIFY(w.settled());
        // The round starts in the footer, outside the pages. value(0) gives null for an empty
        // list, which the next line reports.
        QWidget *start = w.footer()->findChildren<QAbstractButton *>().value(0);
        QVERIFY(start != nullptr);
        start->setFocus(Qt::TabFocusReason);
        // The round normally ends when the focus is back at the start; the limit of 60 presses
        // keeps a Tab chain that never returns there from looping for ever.
        for (int step = 0; step < 60; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            // A named one (a chart a screen reader announces) is a control; an unnamed one is a frame.
            const bool unnamedFrame = qobject_cast<QAbstractScrollArea *>(focus) != nullptr && focus != nullptr &&
                                      focus->accessibleName().isEmpty();
            QVERIFY2(!unnamedFrame, qPrintable(describe(focus)));
            if (focus == start) {
                break;
            }
        }
    }

private:
    // Used to reset the process state around each test; the token and the preferences come from
    // m_backend.config instead.
    test::IsolatedConfig m_config;
    test::BackendFixture m_backend;
    std::shared_ptr<AccountStore> m_accounts;
};

// Widgets need a QApplication, which this main function creates.
QTEST_MAIN(TestShellFocus)
#include "tst_shell_focus.moc"
