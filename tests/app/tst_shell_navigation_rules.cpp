/*
 * Checks the navigation rules of the shell without any GUI: which pages can be selected, which
 * parts of the frame show, and that account pages don't overlap. Each test owns a plain bool as
 * the login state and hands the navigation a callback that reads it, so a login or logout is just
 * an assignment. The two table-driven tests select a page while signed in, then switch to the
 * row's login state before checking the outcome.
 */
#include "app/shell_navigation.h"

#include <QTest>

using namespace lumo;

// Lets QTest's data table store and fetch the page type as a column. The macro has to stay at
// global scope, outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(lumo::ShellPage)

namespace {

ShellNavigation::LoginState loginState(const bool &loggedIn)
{
    // The capture refers to the caller's own bool, not a copy, so later changes are seen. That
    // bool must outlive the navigation; a temporary passed here would dangle.
    return [&loggedIn] { return loggedIn; };
}

} // namespace

class TestShellNavigationRules final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void guardKeepsGuestsOnHome_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<ShellPage>("page");
        QTest::addColumn<bool>("selected");

        QTest::newRow("guest, home") << false << ShellPage::home << true;
        QTest::newRow("guest, dashboard: login instead") << false << ShellPage::dashboard << false;
        QTest::newRow("guest, devices: login instead") << false << ShellPage::devices << false;
        QTest::newRow("guest, settings: login instead") << false << ShellPage::settings << false;
        QTest::newRow("account, devices") << true << ShellPage::devices << true;
        QTest::newRow("account, settings") << true << ShellPage::settings << true;
    }

    void guardKeepsGuestsOnHome()
    {
        QFETCH(bool, loggedIn);
        QFETCH(ShellPage, page);
        QFETCH(bool, selected);

        bool signedIn = true;
        ShellNavigation navigation(loginState(signedIn), nullptr);
        // Start from a known selection other than home, so a refusal can be told apart from a
        // move: for a guest asking for devices, selectPage gives false and dashboard must remain
        // selected.
        QVERIFY(navigation.selectPage(ShellPage::dashboard));
        signedIn = loggedIn;

        QCOMPARE(navigation.selectPage(page), selected);
        // A refused page leaves the selection as it was.
        QCOMPARE(navigation.selectedPage(), selected ? page : ShellPage::dashboard);
    }

    void frameFollowsAccountWidthAndSelection_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<ShellPage>("selected");
        QTest::addColumn<bool>("rail");
        QTest::addColumn<bool>("header");
        QTest::addColumn<bool>("shutsDrawer");
        QTest::addColumn<ShellPage>("shown");

        QTest::newRow("account, wide, home: rail, no header")
            << true << true << ShellPage::home << true << false << true << ShellPage::home;
        QTest::newRow("account, wide, devices: rail and header")
            << true << true << ShellPage::devices << true << true << true << ShellPage::devices;
        QTest::newRow("account, narrow, home: header for the drawer")
            << true << false << ShellPage::home << false << true << false << ShellPage::home;
        QTest::newRow("account, narrow, settings")
            << true << false << ShellPage::settings << false << true << false << ShellPage::settings;
        // The selection was devices, yet home must be shown, so shownPage can differ from the
        // selected page.
        QTest::newRow("guest who was on devices, wide: home alone")
            << false << true << ShellPage::devices << false << false << true << ShellPage::home;
        QTest::newRow("guest, narrow: home alone, drawer shut")
            << false << false << ShellPage::dashboard << false << false << true << ShellPage::home;
    }

    void frameFollowsAccountWidthAndSelection()
    {
        QFETCH(bool, loggedIn);
        QFETCH(bool, wide);
        QFETCH(ShellPage, selected);
        QFETCH(bool, rail);
        QFETCH(bool, header);
        QFETCH(bool, shutsDrawer);
        QFETCH(ShellPage, shown);

        // Selected while signed in; the account may have gone since (a logout elsewhere).
        bool signedIn = true;
        ShellNavigation navigation(loginState(signedIn), nullptr);
        QVERIFY(navigation.selectPage(selected));
        // No call announces the change, so frame() has to take the new login state into account by
        // itself.
        signedIn = loggedIn;

        const ShellNavigation::Frame frame = navigation.frame(wide);
        QCOMPARE(frame.railVisible, rail);
        QCOMPARE(frame.headerVisible, header);
        // Depends on width alone, even for a guest without a header, so it needs no column.
        QCOMPARE(frame.compactHeader, !wide);
        QCOMPARE(frame.shutsDrawer, shutsDrawer);
        QCOMPARE(frame.shownPage, shown);
    }

    // A second login page stacked over the first would leave one of them without its awaiting flow.
    void oneAccountPageAtATime()
    {
        bool signedIn = false;
        ShellNavigation navigation(loginState(signedIn), nullptr);
        QVERIFY(navigation.beginAccountPage());
        QVERIFY(!navigation.beginAccountPage());
        QVERIFY(navigation.isAccountPageOpen());
        // Ending the page frees the slot, so the third begin succeeds where the second was
        // refused.
        navigation.endAccountPage();
        QVERIFY(navigation.beginAccountPage());
    }
};

QTEST_GUILESS_MAIN(TestShellNavigationRules)
#include "tst_shell_navigation_rules.moc"
