/*
 * Drives the viewer page as a user would, in a real window with a backend running behind it.
 * Before a test, init builds the services, the ad registry, the window and the page; cleanup
 * destroys the window, which takes the page and its sessions along. Tests usually show the window,
 * write a code and password into the page's entry, open tabs, then click chips or call the page.
 * They check the result in the tab list, the session views, the tab chips and the toasts. Much of
 * the page's work is queued, so checks either wait for it or flush it first.
 */
#include "core/ad_registry.h"
#include "remote/viewer/viewer_session_texts.h"
#include "remote/workspace/viewer_workspace_page.h"

#include "ui/bool_notifier.h"
#include "ui/dialog_action_button.h"
#include "ui/info_dialog.h"
#include "ui/overlay_host.h"
#include "ui/toast_view.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/viewer_command_bus.h"
#include "remote/session/viewer_session.h"
#include "remote/viewer/viewer_session_view.h"
#include "remote/workspace/new_connection_dialog.h"
#include "remote/workspace/toolbar_icon_button.h"
#include "remote/workspace/viewer_help_dialog.h"
#include "remote/workspace/viewer_tab_chip.h"
#include "remote/workspace/viewer_window_bridge.h"
#include "support/accessible_lookup.h"
#include "support/backend_fixture.h"
#include "support/dialog_window.h"
#include "support/played_windows.h"

#include <QAccessible>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <optional>

using namespace lumo;
using lumo::test::Press;

// Lets the command enum serve as a QTest data column.
Q_DECLARE_METATYPE(lumo::ViewerSessionCommand)

namespace {

// An object passed to deleteLater lives until the event loop handles its deletion. This handles
// the pending deletions at once for all receivers, and only those, so other queued calls stay
// queued.
void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestViewerWorkspacePage final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Starts one backend for the whole run. If it can't start, QTest skips the test functions
    // instead of letting each one fail on its own.
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }

    // The order matters: the page is built from the services and the ad registry, so both must
    // exist before makePage, and the window must exist before the page is placed in it.
    void init()
    {
        m_backend.reset();
        // A new command bus for each test, so a listener left on an earlier bus hears nothing from
        // this one.
        m_services = ViewerServices{m_backend.sessionApi(), std::make_shared<ViewerCommandBus>()};
        m_dialogOpenings = 0;

        // Replacing the registry is possible here because cleanup has already destroyed the page
        // that was given a reference to the old one.
        m_ads = std::make_unique<AdRegistry>(m_backend.accountClient(), m_backend.config.token);
        m_window = std::make_unique<QWidget>();
        m_window->resize(1400, 800);
        m_page = makePage();
        m_host = lumo::test::buildOverlayWindow(*m_window, m_page);
    }

    void cleanup()
    {
        // Tests that destroy the window themselves leave a null pointer here, and resetting that
        // does nothing. The flush then ends views still waiting for deletion, so they don't run on
        // into the next test.
        m_window.reset();
        flushDeferredDeletes();
    }

    void dialogOpensOnceAfterTheFirstFrame()
    {
        showWindow();
        // The dialog opens some time after the window is shown, so the count is polled instead of
        // read once.
        QTRY_COMPARE(m_dialogOpenings, 1);

        // Neither another frame nor showing the page again reopens it by itself.
        m_page->hide();
        m_page->show();
        m_page->repaint();
        // Gives a wrongly queued second opening the chance to run; without this the count below
        // would be read too early to prove anything.
        runQueued();
        QCOMPARE(m_dialogOpenings, 1);

        click(m_page->findChild<ToolbarIconButton *>(QStringLiteral("newConnectionButton")));
        QCOMPARE(m_dialogOpenings, 2);
    }

    void dialogStaysClosedWhenATabIsOpenAtTheFirstFrame()
    {
        // The tab is opened while the page is still hidden, so the list is no longer empty when
        // the first frame is painted.
        typeEntry(QStringLiteral("1 234 567"), QStringLiteral("1234"));
        QVERIFY(m_page->openViewerTab());
        showWindow();
        m_page->repaint(); // the first frame, for sure
        runQueued();
        QCOMPARE(m_dialogOpenings, 0);
    }

    void connectFromTheDialogOpensATab()
    {
        // Plays the user in the dialog: fills the entry it shares with the page, then calls
        // connect, which makes the page read that entry.
        m_opener = [](QWidget *, std::shared_ptr<NewConnectionEntry> entry,
                      std::function<void()> connect) -> QCoro::Task<> {
            entry->codeText = QStringLiteral("7 654 321");
            entry->password = QStringLiteral("4321");
            connect();
            co_return;
        };
        showWindow();
        QTRY_COMPARE(m_page->tabs().size(), 1);
        QCOMPARE(m_page->tabs().first().code, QStringLiteral("7654321"));
    }

    void refusedEntryChangesNothing_data()
    {
        QTest::addColumn<QString>("codeText");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("openTabs");
        QTest::addColumn<QString>("warning");

        const QString missing = QStringLiteral("Kod ve sifre giriniz!");
        QTest::newRow("six digits") << QStringLiteral("1 234 56") << QStringLiteral("1234") << 0 << missing;
        QTest::newRow("password of spaces") << QStringLiteral("1 234 567") << QStringLiteral("  ") << 0 << missing;
        // Two tabs are open here, so the selected index has a real value that the refusal must
        // preserve.
        QTest::newRow("empty password") << QStringLiteral("1 234 567") << QString() << 2 << missing;
        // The entry itself is valid; only the eight tabs already open stand in its way.
        QTest::newRow("ninth connection") << QStringLiteral("1 234 567") << QStringLiteral("1234") << 8
                                          << QStringLiteral("En fazla 8 eszamanli baglanti.");
    }

    void refusedEntryChangesNothing()
    {
        QFETCH(QString, codeText);
        QFETCH(QString, password);
        QFETCH(int, openTabs);
        QFETCH(QString, warning);

        showWindow();
        openTabs_(openTabs);
        const QList<ViewerTab> before = m_page->tabs();
        const int selectedBefore = m_page->selectedIndex();
        // Typed after the tabs are opened, because openTabs_ writes its own codes into the same
        // entry.
        typeEntry(codeText, password);

        QVERIFY(!m_page->openViewerTab());

        QCOMPARE(m_page->tabs(), before);
        QCOMPARE(m_page->selectedIndex(), selectedBefore);
        // After a refusal the entry stays exactly as typed, spaces included, so the user can
        // correct it instead of starting again.
        QCOMPARE(m_page->entry()->codeText, codeText);
        QCOMPARE(m_page->entry()->password, password);
        QVERIFY(hasToast(warning, ToastType::warning));
    }

    void openedTabTakesTheTrimmedEntry()
    {
        showWindow();
        openTabs_(7);
        typeEntry(QStringLiteral("1 234 567"), QStringLiteral(" 12 "));

        QVERIFY(m_page->openViewerTab()); // the eighth

        QCOMPARE(m_page->tabs().size(), 8);
        const ViewerTab tab = m_page->tabs().last();
        QCOMPARE(tab.code, QStringLiteral("1234567"));
        QCOMPARE(tab.password, QStringLiteral("12"));
        QVERIFY(!tab.resumed);
        // Tab ids are random UUIDs. A string that isn't a UUID parses to a null one, which has no
        // such version, so this checks the format as well.
        QCOMPARE(QUuid::fromString(tab.id).version(), QUuid::Random);
        QCOMPARE(m_page->selectedIndex(), 7);
        QVERIFY(m_page->hasStoredSettings(tab.id));
        QCOMPARE(m_page->settingsForSession(tab.id), defaultSessionSettings());

        // The code stays for the next connection; the password doesn't.
        QCOMPARE(m_page->entry()->codeText, QStringLiteral("1 234 567"));
        QVERIFY(m_page->entry()->password.isEmpty());
        QVERIFY(hasToast(QStringLiteral("Baglanti aciliyor..."), ToastType::info));

        ViewerSessionView *view = m_page->sessionView(tab.id);
        QVERIFY(view != nullptr);
        QCOMPARE(view->params().id, tab.id);
        QCOMPARE(view->params().code, QStringLiteral("1234567"));
        QCOMPARE(view->params().password, QStringLiteral("12"));
        QVERIFY(!view->params().resumed);
        // A widget counts as visible only when its window is shown too, which is why the test has
        // to call showWindow first.
        QVERIFY(view->isVisible());
        // Every other tab's view keeps running hidden.
        QVERIFY(!m_page->sessionView(m_page->tabs().first().id)->isVisible());
    }

    void closingKeepsTheRightSelection_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("expectedTab"); // index among the original A, B, C

        // With B at index 1 closed, C takes over index 1 and becomes the selected tab.
        QTest::newRow("B selected, close B: C") << 1 << 1 << 2;
        QTest::newRow("B selected, close C: B") << 1 << 2 << 1;
        // B moves from index 1 to 0, so the page has to lower its index to keep the same tab
        // selected.
        QTest::newRow("B selected, close A: B") << 1 << 0 << 1;
        // C has no right neighbour, so the selection falls back to B at index 1.
        QTest::newRow("C selected, close C: B") << 2 << 2 << 1;
    }

    void closingKeepsTheRightSelection()
    {
        QFETCH(int, selected);
        QFETCH(int, closed);
        QFETCH(int, expectedTab);

        showWindow();
        openTabs_(3);
        const QList<ViewerTab> original = m_page->tabs();
        m_page->selectTab(selected);
        const QString closedId = original.at(closed).id;
        // A QPointer turns null when its object is deleted, so it can be asked afterwards whether
        // the view is really gone.
        const QPointer<ViewerSessionView> closedView = m_page->sessionView(closedId);

        m_page->closeViewerTab(closedId);
        flushDeferredDeletes();

        QCOMPARE(m_page->tabs().size(), 2);
        // Compares ids rather than indexes, since a close can change the index of a tab that stays
        // selected.
        QCOMPARE(m_page->tabs().at(m_page->selectedIndex()).id, original.at(expectedTab).id);
        QVERIFY(!m_page->hasStoredSettings(closedId));
        QVERIFY(closedView.isNull()); // its session ended with it
        // The chips must match the tab list in order as well as in content, as both lists run from
        // left to right.
        QCOMPARE(shownChipIds(), idsOf(m_page->tabs()));
        QVERIFY(m_page->sessionView(original.at(expectedTab).id)->isVisible());
    }

    void closingTheLastTabShowsTheStartView()
    {
        showWindow();
        openTabs_(1);
        const QString id = m_page->tabs().first().id;

        // An unknown id must be ignored: the one open tab stays.
        m_page->closeViewerTab(QStringLiteral("no-such-tab"));
        QCOMPARE(m_page->tabs().size(), 1);

        m_page->closeViewerTab(id);
        flushDeferredDeletes();
        QVERIFY(m_page->tabs().isEmpty());
        QCOMPARE(m_page->selectedIndex(), -1);
        QVERIFY(shownChipIds().isEmpty());
        QVERIFY(m_page->findChild<QWidget *>(QStringLiteral("viewerStartView"))->isVisible());
    }

    void sessionViewCloseRunsAfterItsOwnClick()
    {
        showWindow();
        openTabs_(2);
        const QString id = m_page->tabs().first().id;
        const QPointer<ViewerSessionView> view = m_page->sessionView(id);

        // Calls the handler directly, as the view would. The page may only queue the close,
        // because deleting the view now would destroy it while its own code is still running.
        view->params().onClose();
        // Still there: the view may be inside its own button's click.
        QVERIFY(!view.isNull());
        QCOMPARE(m_page->tabs().size(), 2);

        // Waiting here runs the event loop, which carries out the queued close and then the
        // deletion of the view.
        QTRY_COMPARE(m_page->tabs().size(), 1);
        QTRY_VERIFY(view.isNull());
        QVERIFY(!m_page->hasStoredSettings(id));
    }

    void chipCloseButtonClosesItsOwnTab()
    {
        showWindow();
        openTabs_(3);
        m_page->selectTab(0);
        const QString lastId = m_page->tabs().last().id;

        // The click must not select the chip as well. If it did, index 2 would be selected and
        // then closed, leaving index 1 instead of 0.
        click(chipButton(2, QStringLiteral("tabCloseButton")));
        flushDeferredDeletes();

        QCOMPARE(m_page->tabs().size(), 2);
        QVERIFY(!idsOf(m_page->tabs()).contains(lastId));
        QCOMPARE(m_page->selectedIndex(), 0);
    }

    void storedSettingsReachTheTabsView()
    {
        showWindow();
        openTabs_(2);
        const QString first = m_page->tabs().at(0).id;
        const QString second = m_page->tabs().at(1).id;
        const SessionSettings changed = copySessionSettings(defaultSessionSettings(), [](SessionSettings &s) {
            s.targetFps = 30;
            s.audioEnabled = false;
        });

        // Opening the second tab selected it, so this write goes to a tab whose view is hidden and
        // must reach that view all the same.
        m_page->storeSessionSettings(first, changed); // not the selected tab

        QCOMPARE(m_page->settingsForSession(first), changed);
        // The settings are optional in the view's parameters, so their presence is checked before
        // they are dereferenced below.
        QVERIFY(m_page->sessionView(first)->params().settings.has_value());
        QCOMPARE(*m_page->sessionView(first)->params().settings, changed);
        QCOMPARE(m_page->settingsForSession(second), defaultSessionSettings());
        QCOMPARE(*m_page->sessionView(second)->params().settings, defaultSessionSettings());

        // A closed session leaves nothing behind, and a late write can't bring it back.
        m_page->closeViewerTab(first);
        m_page->storeSessionSettings(first, changed);
        QVERIFY(!m_page->hasStoredSettings(first));
        // An id with nothing stored yields the defaults, so this value alone couldn't show that
        // the entry is gone; the check above does.
        QCOMPARE(m_page->settingsForSession(first), defaultSessionSettings());
    }

    void settingsDialogWritesBackToItsOwnTabOnly()
    {
        // Keeps what the page hands to the dialog. The store callback is saved so that it can be
        // called long after the opener has returned.
        struct Opened {
            QString code;
            SessionSettings initial;
            std::function<void(const SessionSettings &)> store;
        };
        std::optional<Opened> opened;
        m_page->setConnectionSettingsOpener(
            [&opened](QWidget *, QString code, SessionSettings initial,
                      std::function<void(const SessionSettings &)> store) -> QCoro::Task<> {
                opened = Opened{std::move(code), std::move(initial), std::move(store)};
                co_return;
            });
        showWindow();
        openTabs_(3);
        m_page->selectTab(0);
        // A copy, because its id and code are still needed after the tab has been closed.
        const ViewerTab tab = m_page->tabs().at(1);
        const SessionSettings earlier =
            copySessionSettings(defaultSessionSettings(), [](SessionSettings &s) { s.relativeMouseMode = true; });
        // Stores something other than the defaults first, so the dialog's initial values can be
        // seen to come from this tab.
        m_page->storeSessionSettings(tab.id, earlier);

        click(chipButton(1, QStringLiteral("tabSettingsButton")));
        QTRY_VERIFY(opened.has_value());
        QCOMPARE(opened->code, tab.code);
        QCOMPARE(opened->initial, earlier);
        // Using a chip's settings button acts on that chip's tab without selecting it.
        QCOMPARE(m_page->selectedIndex(), 0);

        // Built on the earlier settings, so the result holds both changes and a store that dropped
        // the first one would fail the comparison.
        const SessionSettings edited = copySessionSettings(earlier, [](SessionSettings &s) { s.targetFps = 24; });
        opened->store(edited);
        QCOMPARE(*m_page->sessionView(tab.id)->params().settings, edited);
        QCOMPARE(m_page->settingsForSession(m_page->tabs().at(0).id), defaultSessionSettings());

        // The dialog outlives its tab, then its page: late edits go nowhere.
        m_page->closeViewerTab(tab.id);
        opened->store(edited);
        QVERIFY(!m_page->hasStoredSettings(tab.id));
        // This destroys the page, so m_page must not be used from here on. The saved callback is
        // still callable and has to notice that its page is gone.
        m_window.reset();
        opened->store(edited);
    }

    void controlsAreNamedForScreenReaders()
    {
        showWindow();
        openTabs_(1);
        // The search goes through all levels below the page, so the buttons inside the chip are
        // checked along with those of the toolbar.
        for (ToolbarIconButton *button : m_page->findChildren<ToolbarIconButton *>()) {
            QVERIFY2(!button->toolTip().isEmpty(), qPrintable(button->objectName()));
            QCOMPARE(accessibleName(button), button->toolTip());
        }
        // The chip is read out with its code in groups: 1000000 becomes "1 000 000".
        QCOMPARE(accessibleName(shownChips().first()), QStringLiteral("1 000 000"));
    }

    void chipButtonsActOnTheirOwnTab_data()
    {
        QTest::addColumn<int>("chip");
        QTest::addColumn<QString>("button");
        QTest::addColumn<ViewerSessionCommand>("command");

        QTest::newRow("send file of an unselected tab")
            << 2 << QStringLiteral("tabSendFileButton") << ViewerSessionCommand::sendFile;
        QTest::newRow("record of an unselected tab")
            << 1 << QStringLiteral("tabRecordButton") << ViewerSessionCommand::toggleRecord;
        QTest::newRow("record of the selected tab")
            << 0 << QStringLiteral("tabRecordButton") << ViewerSessionCommand::toggleRecord;
    }

    void chipButtonsActOnTheirOwnTab()
    {
        QFETCH(int, chip);
        QFETCH(QString, button);
        QFETCH(ViewerSessionCommand, command);

        showWindow();
        openTabs_(3);
        // With tab 0 selected, the rows for chips 1 and 2 show that a button sends its own tab's
        // id and not the selected one.
        m_page->selectTab(0);
        QList<ViewerSessionCommandEvent> posted;
        const QMetaObject::Connection listening =
            connect(m_services.commands.get(), &ViewerCommandBus::commandPosted, this,
                    [&posted](const ViewerSessionCommandEvent &event) { posted.append(event); });

        // No host here: the chip is told its session connected, as a live session's chip is.
        chipOf(chip)->setSessionConnected(true);
        click(chipButton(chip, button));
        // The lambda writes to a local list while its context object lives on after this function,
        // so the connection has to end first.
        disconnect(listening);

        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.first().sessionId, m_page->tabs().at(chip).id);
        QCOMPARE(posted.first().command, command);
        QCOMPARE(m_page->selectedIndex(), 0);
    }

    void failedTabOffersNoSessionActions()
    {
        showWindow();
        auto bridge = std::make_shared<ViewerWindowBridge>();
        int starts = 0;
        // Counts the attempts and refuses them all, so a count of 0 later means that the detach
        // button never got as far as the bridge.
        bridge->setProcessStarter([&starts](const QStringList &, const QByteArray &) -> std::optional<qint64> {
            ++starts;
            return std::nullopt;
        });
        m_page->setWindowBridge(bridge);
        // No host shares this code: the backend refuses it and the tab shows its error face.
        openTabs_(1);
        const QString id = m_page->tabs().first().id;
        ViewerSessionView *view = m_page->sessionView(id);
        // The view is checked first, so a missing one fails the test instead of being
        // dereferenced.
        QVERIFY(view != nullptr && view->session() != nullptr);
        // The refusal comes from the backend, so the failed state arrives only after a while.
        QTRY_VERIFY(view->session()->failed());
        QCOMPARE(lumo::viewerStatusText(view->session()->status()), QStringLiteral("Kod veya sifre hatali!"));
        QList<ViewerSessionCommandEvent> posted;
        const QMetaObject::Connection listening =
            connect(m_services.commands.get(), &ViewerCommandBus::commandPosted, this,
                    [&posted](const ViewerSessionCommandEvent &event) { posted.append(event); });

        for (const char *name : {"tabSendFileButton", "tabRecordButton", "tabDetachButton"}) {
            ToolbarIconButton *button = chipButton(0, QString::fromLatin1(name));
            QVERIFY2(button != nullptr, name);
            QVERIFY2(!button->isEnabled(), name);
            // Clicked although disabled: the checks below then show that no command, window start
            // or error toast comes of it.
            click(button);
        }
        disconnect(listening);
        // Lets anything the clicks might have queued run first, since the checks below are about
        // things that must not happen.
        runQueued();
        QVERIFY(posted.isEmpty());
        QCOMPARE(starts, 0);
        QVERIFY(!hasToast(QStringLiteral("Ayri pencere acilamadi."), ToastType::error));
        // Closing the tab and its settings stay offered.
        QVERIFY(chipButton(0, QStringLiteral("tabCloseButton"))->isEnabled());
        QVERIFY(chipButton(0, QStringLiteral("tabSettingsButton"))->isEnabled());
    }

    void clickingAChipSelectsIt()
    {
        showWindow();
        openTabs_(3);
        m_page->selectTab(0);
        // The same chip is read again after the click, so a change of selection has to update the
        // existing chips instead of building new ones.
        ViewerTabChip *chip = shownChips().at(2);

        QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(12, chip->height() / 2));

        QCOMPARE(m_page->selectedIndex(), 2);
        QVERIFY(chip->isSelected());
        QVERIFY(!shownChips().at(0)->isSelected());
        QVERIFY(m_page->sessionView(m_page->tabs().at(2).id)->isVisible());
    }

    void helpOpensAndTamamClosesIt()
    {
        showWindow();
        click(m_page->findChild<ToolbarIconButton *>(QStringLiteral("viewerHelpButton")));
        // The card is looked up below the overlay host, not below the page.
        QPointer<InfoDialogCard> card = m_host->findChild<InfoDialogCard *>(QStringLiteral("viewerHelpDialog"));
        QVERIFY(card);
        QVERIFY(m_host->findChild<QWidget *>(QStringLiteral("viewerHelpText")) != nullptr);

        // Closing need not delete the card at once, so its end is awaited.
        card->okButton()->click();
        QTRY_VERIFY(card.isNull());
    }

    void backArrowAsksToLeave()
    {
        showWindow();
        bool asked = false;
        // The page only announces the wish to leave; it doesn't close itself, so the signal is
        // what gets checked.
        connect(m_page, &ViewerWorkspacePage::backRequested, this, [&asked] { asked = true; });
        click(m_page->findChild<ToolbarIconButton *>(QStringLiteral("viewerBackButton")));
        QVERIFY(asked);
    }

    void footerHiddenWhileThePageLives()
    {
        // The window isn't shown in this test, so the footer must follow the page's construction
        // and destruction and not its visibility.
        QVERIFY(!footerVisibleNotifier().value()); // the fixture's page
        // The fixture's page has to go first: both pages would act on the same notifier, and the
        // value could not be tied to one of them.
        m_window.reset();
        QVERIFY(footerVisibleNotifier().value());

        auto page = std::make_unique<ViewerWorkspacePage>(m_services, *m_ads, m_backend.config.preferences);
        QVERIFY(!footerVisibleNotifier().value());
        page.reset();
        QVERIFY(footerVisibleNotifier().value());
    }

    void leavingEndsEverySession()
    {
        showWindow();
        openTabs_(3);
        QList<QPointer<ViewerSessionView>> views;
        for (const ViewerTab &tab : m_page->tabs()) {
            views.append(m_page->sessionView(tab.id));
        }
        // Only the window is destroyed, with no tab closed beforehand, so the page's own teardown
        // must end the sessions.
        m_window.reset();
        flushDeferredDeletes();
        QVERIFY(std::all_of(views.cbegin(), views.cend(), [](const auto &view) { return view.isNull(); }));
    }

    void handedBackSessionOpensOnceAsAResumedTab_data()
    {
        QTest::addColumn<int>("openTabs");
        QTest::addColumn<bool>("idAlreadyOpen");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("toast");

        const QString back = QStringLiteral("Oturum ana pencereye geri alindi.");
        QTest::newRow("room left") << 2 << false << true << back;
        // Accepted although eight tabs are open, because no tab is added: the page selects the
        // existing one and shows no toast.
        QTest::newRow("its tab is still open, 8 tabs") << 8 << true << true << QString();
        QTest::newRow("8 tabs open") << 8 << false << false
                                     << QStringLiteral("Maksimum oturum acik. Ayrilan pencere geri alinamadi.");
    }

    void handedBackSessionOpensOnceAsAResumedTab()
    {
        QFETCH(int, openTabs);
        QFETCH(bool, idAlreadyOpen);
        QFETCH(bool, accepted);
        QFETCH(QString, toast);

        showWindow();
        openTabs_(openTabs);
        m_page->selectTab(0);
        const qsizetype before = m_page->tabs().size();
        // The existing id is taken from the last tab while index 0 is selected, so accepting the
        // session must visibly move the selection.
        const DetachedSessionHandoff handoff{idAlreadyOpen ? m_page->tabs().last().id : QStringLiteral("returned"),
                                             QStringLiteral("7654321"), QStringLiteral("9999"),
                                             QStringLiteral("host-token")};

        const auto outcome = m_page->onReturnedSession(handoff);

        QCOMPARE(outcome == ViewerWindowBridge::ReturnOutcome::accepted, accepted);
        // One tab more only for a session that is new to the page: 2 becomes 3, while both rows
        // with eight tabs stay at 8.
        QCOMPARE(m_page->tabs().size(), before + (accepted && !idAlreadyOpen ? 1 : 0));
        if (accepted) {
            QCOMPARE(m_page->selectedIndex(), int(m_page->tabs().size()) - 1);
        }
        if (accepted && !idAlreadyOpen) {
            const ViewerTab tab = m_page->tabs().last();
            QVERIFY(tab.resumed);
            ViewerSessionView *view = m_page->sessionView(handoff.id);
            QVERIFY(view != nullptr);
            QVERIFY(view->params().resumed);
            // Resumes with the host's token: no consent asked again.
            QCOMPARE(view->params().resumeToken, handoff.resumeToken);
            QCOMPARE(m_page->settingsForSession(handoff.id), defaultSessionSettings());
        }
        if (toast.isEmpty()) {
            // An empty expected toast means that the usual message must not appear, as the session
            // was in the main window already.
            QVERIFY(!hasToast(QStringLiteral("Oturum ana pencereye geri alindi."), ToastType::info));
        } else {
            QVERIFY(hasToast(toast, accepted ? ToastType::info : ToastType::warning));
        }
    }

    // The chip's "Ayri Pencereye Tas", found by its label inside the chip named by the tab's code,
    // works by mouse, by keyboard and by a screen reader's "Press".
    void movingATabIntoAWindow_data()
    {
        QTest::addColumn<bool>("windowStarts");
        QTest::addColumn<Press>("how");
        QTest::newRow("window took its session") << true << Press::mouse;
        QTest::newRow("window took its session, keyboard") << true << Press::keyboard;
        QTest::newRow("window took its session, screen reader") << true << Press::screenReader;
        QTest::newRow("window could not start") << false << Press::mouse;
        QTest::newRow("window could not start, screen reader") << false << Press::screenReader;
    }

    void movingATabIntoAWindow()
    {
        QFETCH(bool, windowStarts);
        QFETCH(Press, how);
        test::PlayedWindows windows(windowStarts);
        std::optional<DetachedWindowLaunch> &launch = windows.launch;
        m_page->setWindowBridge(windows.bridge);
        showWindow();
        openTabs_(2);
        // Copied before the move, since the tab leaves the list when its window takes over.
        const ViewerTab moving = m_page->tabs().first();

        // No host here: the chip is told its session connected, as a live session's chip is.
        shownChips().first()->setSessionConnected(true);
        // Every chip has a button with this label, so the search first finds the chip by its code
        // and then looks only inside it.
        QWidget *chip = test::findAccessible(m_page, QAccessible::Button, QStringLiteral("1 000 000"));
        QVERIFY(chip != nullptr);
        QVERIFY(
            test::press(test::findAccessible(chip, QAccessible::Button, QStringLiteral("Ayri Pencereye Tas")), how));

        if (windowStarts) {
            // The tab closes only after the window has taken the session, so the drop from two
            // tabs to one is awaited.
            QTRY_COMPARE(m_page->tabs().size(), 1);
            QVERIFY(m_page->sessionView(moving.id) == nullptr);
            QVERIFY(hasToast(QStringLiteral("Oturum yeni pencereye tasindi."), ToastType::info));
            QTRY_VERIFY(launch.has_value());
            QCOMPARE(launch->session.id, moving.id);
            QCOMPARE(launch->session.code, moving.code);
            QCOMPARE(launch->session.password, moving.password);
        } else {
            QTRY_VERIFY(hasToast(QStringLiteral("Ayri pencere acilamadi."), ToastType::error));
            // A failed move costs nothing: both tabs remain, and the moving tab still has its
            // view.
            QCOMPARE(m_page->tabs().size(), 2);
            QVERIFY(m_page->sessionView(moving.id) != nullptr);
        }
    }

private:
    // Returns the page without a parent; it belongs to the window once buildOverlayWindow has
    // placed it there. Its dialog opener shows nothing: it counts the call, then hands over to
    // m_opener if one is set.
    ViewerWorkspacePage *makePage()
    {
        auto *page = new ViewerWorkspacePage(m_services, *m_ads, m_backend.config.preferences);
        page->setNewConnectionDialogOpener([this](QWidget *context, std::shared_ptr<NewConnectionEntry> entry,
                                                  std::function<void()> connect) -> QCoro::Task<> {
            // Counted before m_opener runs, so an opening is recorded even when no behaviour is
            // set for it.
            ++m_dialogOpenings;
            if (m_opener) {
                co_await m_opener(context, std::move(entry), std::move(connect));
            }
        });
        return page;
    }

    // Needed before any check of visibility and before click, which insists on a visible button. A
    // failed wait returns only from this helper.
    void showWindow()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Runs what was queued so far, the page's zero-time single shots included.
    void runQueued()
    {
        // Queued calls to one object run in the order they were posted, so this marker comes after
        // those already waiting. Seeing it set means that the event loop has been round.
        bool ran = false;
        QMetaObject::invokeMethod(
            this, [&ran] { ran = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(ran);
    }

    // Writes straight into the entry the page reads, taking the place of the dialog.
    void typeEntry(const QString &code, const QString &password)
    {
        m_page->entry()->codeText = code;
        m_page->entry()->password = password;
    }

    // Opens `count` tabs with codes 1000000, 1000001, ...
    void openTabs_(int count)
    {
        for (int i = 0; i < count; ++i) {
            // The password has to be typed each time, because a successful open clears it. The
            // codes run from 1000000 upward, so the tabs can be told apart.
            typeEntry(QString::number(1000000 + i), QStringLiteral("1234"));
            QVERIFY(m_page->openViewerTab());
        }
    }

    // Toasts are children of the overlay host. Text and type must both match, so an info toast
    // never passes for a warning.
    [[nodiscard]] bool hasToast(const QString &message, ToastType type) const
    {
        const QList<ToastView *> toasts = m_host->findChildren<ToastView *>();
        return std::any_of(toasts.cbegin(), toasts.cend(), [&](const ToastView *toast) {
            return toast->message() == message && toast->type() == type;
        });
    }

    [[nodiscard]] QList<ViewerTabChip *> shownChips() const
    {
        QList<ViewerTabChip *> chips;
        for (ViewerTabChip *chip : m_page->findChildren<ViewerTabChip *>()) {
            // Asks whether the chip itself was hidden, not whether it is on screen, so a window
            // that isn't shown doesn't empty the list.
            if (!chip->isHidden()) {
                chips.append(chip);
            }
        }
        // The search gives no promise about the order on screen, so the chips are sorted by their
        // left edge.
        std::sort(chips.begin(), chips.end(), [](const QWidget *a, const QWidget *b) { return a->x() < b->x(); });
        return chips;
    }

    [[nodiscard]] QStringList shownChipIds() const
    {
        QStringList ids;
        for (const ViewerTabChip *chip : shownChips()) {
            ids.append(chip->sessionId());
        }
        return ids;
    }

    [[nodiscard]] static QStringList idsOf(const QList<ViewerTab> &tabs)
    {
        QStringList ids;
        for (const ViewerTab &tab : tabs) {
            ids.append(tab.id);
        }
        return ids;
    }

    // Goes from a tab's index to its id and then to the chip, so the result doesn't depend on
    // where the chip is drawn. The index must be valid; null means that no shown chip has the id.
    [[nodiscard]] ViewerTabChip *chipOf(int chip) const
    {
        const QString id = m_page->tabs().at(chip).id;
        for (ViewerTabChip *candidate : shownChips()) {
            if (candidate->sessionId() == id) {
                return candidate;
            }
        }
        return nullptr;
    }

    // The chips share the same button names, so the chip is found first and the name is looked up
    // only inside it. A missing button gives null, which click reports as a failure.
    [[nodiscard]] ToolbarIconButton *chipButton(int chip, const QString &name) const
    {
        const QString id = m_page->tabs().at(chip).id;
        for (ViewerTabChip *candidate : shownChips()) {
            if (candidate->sessionId() == id) {
                return candidate->findChild<ToolbarIconButton *>(name);
            }
        }
        return nullptr;
    }

    [[nodiscard]] static QString accessibleName(QObject *object)
    {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
        // An object without an accessible interface yields an empty name, which fails a comparison
        // with a real label instead of crashing.
        return iface != nullptr ? iface->text(QAccessible::Name) : QString();
    }

    // Accepts null so that lookups can be passed in directly: the first check fails the test and
    // returns. It doesn't ask whether the button is enabled, which lets a test click a disabled
    // one on purpose.
    static void click(QWidget *button)
    {
        QVERIFY(button != nullptr);
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    lumo::test::BackendFixture m_backend;
    ViewerServices m_services;
    // Owns the page and the overlay host; m_page and m_host are plain pointers into it and dangle
    // once it is reset.
    std::unique_ptr<QWidget> m_window;
    OverlayHost *m_host = nullptr;
    // The page is built with a reference to this registry, so the registry has to outlive the
    // window.
    std::unique_ptr<AdRegistry> m_ads;
    ViewerWorkspacePage *m_page = nullptr;
    // Goes up each time the page calls its dialog opener, whether at the first frame or through
    // the button.
    int m_dialogOpenings = 0;
    // What the opener does beyond counting. While empty, an opening finishes at once, like a
    // dialog dismissed without connecting.
    ViewerWorkspacePage::NewConnectionDialogOpener m_opener;
};

// Widgets need a full application object, so this is not the guiless variant.
QTEST_MAIN(TestViewerWorkspacePage)
#include "tst_viewer_workspace_page.moc"
