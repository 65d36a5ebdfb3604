/*
 * Checks the tab list behind the viewer without widgets: opening, selecting and closing tabs,
 * taking back a session that was in its own window, and moving a tab out into one. Each test
 * builds its own workspace, changes it through its public calls, then compares the tabs, the
 * selected index and the settings stored under a tab's id. The move tests attach the bridge of a
 * PlayedWindows, which must happen before the move, and wait for the coroutine's result. What they
 * pin down is mostly what a refused, repeated or interrupted call must leave untouched.
 */
#include "remote/workspace/viewer_workspace.h"

#include "remote/workspace/viewer_window_bridge.h"
#include "support/await.h"
#include "support/played_windows.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <optional>

using namespace lumo;
using lumo::test::PlayedWindows;
using namespace std::chrono_literals;

// QTest data columns hold their values as meta types, so an enum used in addColumn and QFETCH has
// to be declared here first.
Q_DECLARE_METATYPE(lumo::NewTabRefusal)
Q_DECLARE_METATYPE(lumo::ViewerWorkspace::ReturnedTab)
Q_DECLARE_METATYPE(lumo::ViewerWorkspace::MoveOutcome)

namespace {

// With i = 0 this types "123 456 0" and " pw0 ", seven digits and a padded password, so the opens
// pass the entry check. A failing QCOMPARE returns only from this helper, not from the test that
// called it.
void openTabs(ViewerWorkspace &workspace, int count)
{
    for (int i = 0; i < count; ++i) {
        QCOMPARE(workspace.openTab(QStringLiteral("123 456 %1").arg(i), QStringLiteral(" pw%1 ").arg(i)),
                 NewTabRefusal::none);
    }
}

// Differs from the defaults in the frame rate alone, which is enough for a comparison to tell
// stored settings from the defaults a tab starts with.
SessionSettings changedSettings()
{
    return copySessionSettings(defaultSessionSettings(), [](SessionSettings &s) { s.targetFps = 15; });
}

} // namespace

class TestViewerWorkspace final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusedEntryChangesNothing_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("openBefore");
        QTest::addColumn<NewTabRefusal>("refusal");

        // The password is not empty as typed; it counts as missing because nothing is left once
        // the spaces are trimmed.
        QTest::newRow("no password") << QStringLiteral("123 456 7") << QStringLiteral("  ") << 2
                                     << NewTabRefusal::missingCodeOrPassword;
        QTest::newRow("short code") << QStringLiteral("123 45") << QStringLiteral("pw") << 2
                                    << NewTabRefusal::missingCodeOrPassword;
        // Code and password are valid here, so only the number of open tabs can cause the refusal.
        QTest::newRow("eight tabs open") << QStringLiteral("123 456 7") << QStringLiteral("pw") << kMaxViewerTabs
                                         << NewTabRefusal::tooManyTabs;
    }

    void refusedEntryChangesNothing()
    {
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(int, openBefore);
        QFETCH(NewTabRefusal, refusal);

        ViewerWorkspace workspace;
        openTabs(workspace, openBefore);
        // Opening selects the newest tab, so the selection is moved away from it: a refused entry
        // that still touched the selection would then show.
        workspace.selectTab(0);
        const QList<ViewerTab> before = workspace.tabs();

        QCOMPARE(workspace.openTab(code, password), refusal);

        QCOMPARE(workspace.tabs(), before);
        QCOMPARE(workspace.selectedIndex(), 0);
    }

    void openedTabIsSelectedWithDefaultSettings()
    {
        ViewerWorkspace workspace;
        openTabs(workspace, 2);
        workspace.selectTab(0);

        // The spaces inside the code and around the password must be gone in the stored tab: "765
        // 432 1" becomes "7654321" and "  secret " becomes "secret".
        QCOMPARE(workspace.openTab(QStringLiteral("765 432 1"), QStringLiteral("  secret ")), NewTabRefusal::none);

        QCOMPARE(workspace.tabs().size(), 3);
        const ViewerTab tab = workspace.tabs().last();
        QCOMPARE(tab.code, QStringLiteral("7654321"));
        QCOMPARE(tab.password, QStringLiteral("secret"));
        QVERIFY(!tab.resumed);
        QVERIFY(tab.id != workspace.tabs().first().id);
        QCOMPARE(workspace.selectedIndex(), 2);
        // Settings are stored as soon as the tab opens, not at the first edit, so this holds
        // before any storeSettings call.
        QVERIFY(workspace.hasStoredSettings(tab.id));
        QCOMPARE(workspace.settingsForSession(tab.id), defaultSessionSettings());
    }

    // A closed tab's settings must not come back with a session that returns under its id.
    void settingsGoWithTheirTab()
    {
        ViewerWorkspace workspace;
        openTabs(workspace, 2);
        const QString id = workspace.tabs().first().id;
        QVERIFY(workspace.storeSettings(id, changedSettings()));
        QCOMPARE(workspace.settingsForSession(id), changedSettings());

        QVERIFY(workspace.closeTab(id));
        // The id is gone after the first close, so closing it again reports false instead of
        // touching another tab.
        QVERIFY(!workspace.closeTab(id));
        QVERIFY(!workspace.hasStoredSettings(id));
        // A write that arrives after the close is refused. If it were kept, the session returning
        // below under the same id would pick it up.
        QVERIFY(!workspace.storeSettings(id, changedSettings()));
        QVERIFY(!workspace.hasStoredSettings(id));

        const DetachedSessionHandoff handoff{id, QStringLiteral("1234567"), QStringLiteral("pw"), {}};
        QCOMPARE(workspace.takeReturnedSession(handoff), ViewerWorkspace::ReturnedTab::opened);
        QCOMPARE(workspace.settingsForSession(id), defaultSessionSettings());
    }

    void selectionFollowsClosedTabs_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("expected");

        // Closing tab 1 of 0, 1, 2 moves the old tab 2 to index 1, so the number stays while the
        // selected tab changes.
        QTest::newRow("selected closes: right neighbour") << 1 << 1 << 1;
        // No tab follows index 2, so the selection steps back to 1, the new last tab.
        QTest::newRow("last selected closes: left neighbour") << 2 << 2 << 1;
        // The selected tab slides from index 2 to 1 when tab 0 goes; keeping the number 2 would
        // point past the end.
        QTest::newRow("another closes: same tab stays") << 2 << 0 << 1;
    }

    void selectionFollowsClosedTabs()
    {
        QFETCH(int, selected);
        QFETCH(int, closed);
        QFETCH(int, expected);

        ViewerWorkspace workspace;
        openTabs(workspace, 3);
        // A copy taken before the close, since the closed tab's id is still needed for the lookup
        // that must then give -1.
        const QList<ViewerTab> before = workspace.tabs();
        workspace.selectTab(selected);

        QVERIFY(workspace.closeTab(before.at(closed).id));

        QCOMPARE(workspace.selectedIndex(), expected);
        QCOMPARE(workspace.tabs().size(), 2);
        QCOMPARE(workspace.indexOfTab(before.at(closed).id), -1);
    }

    void closingTheLastTabSelectsNothing()
    {
        ViewerWorkspace workspace;
        openTabs(workspace, 1);
        QVERIFY(workspace.closeTab(workspace.tabs().first().id));
        QCOMPARE(workspace.selectedIndex(), -1);
        // With no tabs there is nothing to clamp to: the call reports no change and the index
        // stays -1 instead of becoming 0.
        QVERIFY(!workspace.selectTab(0));
        QCOMPARE(workspace.selectedIndex(), -1);
    }

    void selectionIsClampedAndReportsAChange()
    {
        ViewerWorkspace workspace;
        openTabs(workspace, 3);
        // The third open left index 2 selected, so clamping -5 to 0 is a real change and returns
        // true. Selecting 0 again returns false, and 99 clamps to 2.
        QVERIFY(workspace.selectTab(-5));
        QCOMPARE(workspace.selectedIndex(), 0);
        QVERIFY(!workspace.selectTab(0));
        QVERIFY(workspace.selectTab(99));
        QCOMPARE(workspace.selectedIndex(), 2);
    }

    void returnedSession_data()
    {
        QTest::addColumn<int>("openBefore");
        QTest::addColumn<bool>("idAlreadyOpen");
        QTest::addColumn<ViewerWorkspace::ReturnedTab>("outcome");

        QTest::newRow("room left: opens resumed") << 2 << false << ViewerWorkspace::ReturnedTab::opened;
        // The id has to be looked up before the limit is applied: a session whose tab is already
        // open needs no room, even with the list full.
        QTest::newRow("its tab is open, 8 tabs: selected")
            << kMaxViewerTabs << true << ViewerWorkspace::ReturnedTab::selected;
        QTest::newRow("8 tabs open: refused") << kMaxViewerTabs << false << ViewerWorkspace::ReturnedTab::tooManyTabs;
    }

    void returnedSession()
    {
        QFETCH(int, openBefore);
        QFETCH(bool, idAlreadyOpen);
        QFETCH(ViewerWorkspace::ReturnedTab, outcome);

        ViewerWorkspace workspace;
        openTabs(workspace, openBefore);
        workspace.selectTab(0);
        const QList<ViewerTab> before = workspace.tabs();
        // Code, password and token differ from those of the open tabs, so in the "selected" case
        // an unchanged list proves that nothing from the handoff was copied into the existing tab.
        const DetachedSessionHandoff handoff{idAlreadyOpen ? before.last().id : QStringLiteral("returned"),
                                             QStringLiteral("7654321"), QStringLiteral("9999"),
                                             QStringLiteral("host-token")};

        QCOMPARE(workspace.takeReturnedSession(handoff), outcome);

        switch (outcome) {
        case ViewerWorkspace::ReturnedTab::opened: {
            QCOMPARE(workspace.tabs().size(), before.size() + 1);
            const ViewerTab tab = workspace.tabs().last();
            // The fourth value is the resumed flag: a returned tab carries it together with the
            // host's token, unlike a tab opened by typing a code.
            QCOMPARE(tab, (ViewerTab{handoff.id, handoff.code, handoff.password, true, handoff.resumeToken}));
            QCOMPARE(workspace.selectedIndex(), int(workspace.tabs().size()) - 1);
            QCOMPARE(workspace.settingsForSession(handoff.id), defaultSessionSettings());
            break;
        }
        case ViewerWorkspace::ReturnedTab::selected:
            // The open tab keeps what it had; no second tab for the same session.
            QCOMPARE(workspace.tabs(), before);
            // The matching tab is the last one while index 0 was selected, so the selection must
            // really move, from 0 to 7 with eight tabs.
            QCOMPARE(workspace.selectedIndex(), int(before.size()) - 1);
            break;
        case ViewerWorkspace::ReturnedTab::tooManyTabs:
            QCOMPARE(workspace.tabs(), before);
            QCOMPARE(workspace.selectedIndex(), 0);
            break;
        }
    }

    void movingATabIntoAWindow_data()
    {
        QTest::addColumn<bool>("hasBridge");
        QTest::addColumn<bool>("windowStarts");
        QTest::addColumn<QString>("latestResumeToken");
        QTest::addColumn<ViewerWorkspace::MoveOutcome>("outcome");

        QTest::newRow("window took the session") << true << true << QString() << ViewerWorkspace::MoveOutcome::moved;
        QTest::newRow("with the host's latest approval")
            << true << true << QStringLiteral("newer-token") << ViewerWorkspace::MoveOutcome::moved;
        QTest::newRow("window could not start") << true << false << QString() << ViewerWorkspace::MoveOutcome::failed;
        // Without a bridge there is nothing to start a window with, so windowStarts has no effect
        // in this row.
        QTest::newRow("no bridge") << false << false << QString() << ViewerWorkspace::MoveOutcome::failed;
    }

    void movingATabIntoAWindow()
    {
        QFETCH(bool, hasBridge);
        QFETCH(bool, windowStarts);
        QFETCH(QString, latestResumeToken);
        QFETCH(ViewerWorkspace::MoveOutcome, outcome);

        PlayedWindows windows(windowStarts);
        ViewerWorkspace workspace;
        if (hasBridge) {
            workspace.setWindowBridge(windows.bridge);
        }
        openTabs(workspace, 1);
        const DetachedSessionHandoff returned{QStringLiteral("returned"), QStringLiteral("7654321"),
                                              QStringLiteral("9999"), QStringLiteral("old-token")};
        // A returned tab is used because it already holds a token, "old-token", which the token
        // passed to the move can then be compared with.
        QCOMPARE(workspace.takeReturnedSession(returned), ViewerWorkspace::ReturnedTab::opened);
        const QList<ViewerTab> before = workspace.tabs();

        QCOMPARE(test::await(workspace.moveTabToWindow(returned.id, latestResumeToken)), outcome);

        // The caller closes a moved tab; a failed one stays, free to be moved again.
        QCOMPARE(workspace.tabs(), before);
        QVERIFY(!workspace.isMoving(returned.id));
        // An attempt that fails counts too: with a bridge the count is 1 whether or not the window
        // started.
        QCOMPARE(windows.startCount, hasBridge ? 1 : 0);
        if (outcome == ViewerWorkspace::MoveOutcome::moved) {
            // The move can finish before the window has recorded its launch, so this waits for it
            // while events keep running.
            QTRY_VERIFY(windows.launch.has_value());
            // A newer token given by the caller wins; an empty one falls back to the tab's own. So
            // "newer-token" replaces "old-token", while an empty string keeps "old-token".
            const QString expectedToken = latestResumeToken.isEmpty() ? returned.resumeToken : latestResumeToken;
            QCOMPARE(windows.launch->session,
                     (DetachedSessionHandoff{returned.id, returned.code, returned.password, expectedToken}));
        }
    }

    void movingAnUnknownTabIsIgnored()
    {
        // These windows would start if asked, so a count of 0 shows that the unknown id was turned
        // away before the bridge was used.
        PlayedWindows windows(true);
        ViewerWorkspace workspace;
        workspace.setWindowBridge(windows.bridge);
        openTabs(workspace, 1);

        QCOMPARE(test::await(workspace.moveTabToWindow(QStringLiteral("gone"), {})),
                 ViewerWorkspace::MoveOutcome::ignored);
        QCOMPARE(windows.startCount, 0);
    }

    // A second click on the detach button while the window starts must not start a second window.
    void secondMoveWhileOneIsUnderWayIsIgnored()
    {
        PlayedWindows windows(false);
        // A child that starts but never asks for its payload keeps the first move waiting.
        windows.bridge->setProcessStarter([&windows](const QStringList &, const QByteArray &) -> std::optional<qint64> {
            // This starter replaces the one that came with the windows, so it has to keep the
            // count itself.
            ++windows.startCount;
            // The test's own process id, which is sure to belong to a running process.
            return QCoreApplication::applicationPid();
        });
        // Bounds the wait: the first move ends as failed once this time has passed without a
        // request for the payload.
        windows.bridge->setPayloadTimeout(300ms);
        ViewerWorkspace workspace;
        workspace.setWindowBridge(windows.bridge);
        openTabs(workspace, 1);
        const QString id = workspace.tabs().first().id;

        // The coroutine runs up to its first wait inside this call, so the tab is already marked
        // as moving before anything awaits the task.
        QCoro::Task<ViewerWorkspace::MoveOutcome> first = workspace.moveTabToWindow(id, {});
        QVERIFY(workspace.isMoving(id));
        QCOMPARE(test::await(workspace.moveTabToWindow(id, {})), ViewerWorkspace::MoveOutcome::ignored);
        QCOMPARE(windows.startCount, 1);

        // The task can only be moved, not copied. Its failure after the timeout must also clear
        // the moving mark, or the tab could never be moved again.
        QCOMPARE(test::await(std::move(first)), ViewerWorkspace::MoveOutcome::failed);
        QVERIFY(!workspace.isMoving(id));
    }

    void workspaceGoneWhileTheWindowOpens()
    {
        PlayedWindows windows(true);
        // Held by pointer so that it can be destroyed while the move is still waiting.
        auto workspace = std::make_unique<ViewerWorkspace>();
        workspace->setWindowBridge(windows.bridge);
        openTabs(*workspace, 1);

        QCoro::Task<ViewerWorkspace::MoveOutcome> moving = workspace->moveTabToWindow(workspace->tabs().first().id, {});
        workspace.reset();

        // When the coroutine resumes it must notice that its workspace is gone and report that,
        // without touching the workspace again.
        QCOMPARE(test::await(std::move(moving)), ViewerWorkspace::MoveOutcome::ownerGone);
        // The window runs anyway.
        QTRY_VERIFY(windows.launch.has_value());
    }
};

// Runs with a core application only, as no widget is used. The moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestViewerWorkspace)
#include "tst_viewer_workspace.moc"
