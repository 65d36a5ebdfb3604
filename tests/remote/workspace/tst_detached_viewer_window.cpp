// The detached window's page against a real bridge in this process: a hand-back the main window
// can't take leaves the window open with its session and says why (and a retry goes through), while
// disconnecting or closing then ends the session and the window; the session goes back once however
// often it is asked for, closing the window hands it back first, and a main window that goes away
// ends the session here with a notice.
#include "remote/session/viewer_command_bus.h"
#include "remote/viewer/viewer_session_view.h"
#include "remote/workspace/detached_viewer_window.h"
#include "remote/workspace/toolbar_icon_button.h"
#include "remote/workspace/viewer_window_bridge.h"
#include "remote/workspace/viewer_window_bridge_client.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/dialog_window.h"
#include "ui/overlay_host.h"
#include "ui/toast_view.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace lumo;
using Outcome = ViewerWindowBridge::ReturnOutcome;

// Needed to read the answer back out of the QVariant in which QSignalSpy keeps a signal's
// arguments.
Q_DECLARE_METATYPE(lumo::ReturnAnswer)

namespace {

// The session each test's window starts with. Tests compare it again later: the grouped code in
// the titles, the resume token in the view's parameters and the id in what the main page receives.
const DetachedSessionHandoff kSession{QStringLiteral("tab-7"), QStringLiteral("1234567"), QStringLiteral("0042"),
                                      QStringLiteral("host-token")};

} // namespace

class TestDetachedViewerWindow final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The backend is started once for the whole class, and init() resets it before each test.
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }

    // Sets up both ends in the order they depend on each other: the bridge and its receiver, a
    // ticket for the window, the client connection, and last the page that uses that connection.
    void init()
    {
        m_backend.reset();
        m_bridge = std::make_unique<ViewerWindowBridge>();
        QVERIFY(m_bridge->registerHandler());
        m_outcomes.clear();
        m_received.clear();
        // Plays the main window's answer: it takes the next queued outcome and accepts once the
        // queue is empty. It records a handoff before answering, so m_received counts requests,
        // refused ones included.
        m_bridge->addReturnReceiver(&m_mainPage, [this](const DetachedSessionHandoff &handoff) {
            m_received.append(handoff);
            return m_outcomes.isEmpty() ? Outcome::accepted : m_outcomes.takeFirst();
        });

        const ViewerWindowBridge::WindowTicket ticket = m_bridge->prepareWindow(kSession);
        // This process plays the window's child.
        m_bridge->setWindowProcess(ticket.windowId, QCoreApplication::applicationPid());
        DetachedWindowLaunch launch;
        launch.windowId = ticket.windowId;
        launch.session = kSession;
        launch.bridge = test::await(ViewerWindowBridgeClient::open(m_bridge->serverName()));
        // The payload is taken with the id and the token of the same ticket. Only its presence is
        // checked, since the page gets its session from launch.session.
        QVERIFY(!test::await(launch.bridge->takePayload(ticket.windowId, ticket.token)).isEmpty());

        m_window = std::make_unique<QWidget>();
        m_window->resize(1100, 700);
        m_page = new DetachedViewerWindow(launch,
                                          ViewerServices{m_backend.sessionApi(), std::make_shared<ViewerCommandBus>()});
        m_host = test::buildOverlayWindow(*m_window, m_page);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // The window goes before the bridge, because a page that outlives the bridge reacts as if the
    // main window had gone and ends its session. Sending the deferred deletes keeps objects of
    // this test from lingering into the next.
    void cleanup()
    {
        m_window.reset();
        m_bridge.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void titleCarriesTheGroupedCode()
    {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Lumo Viewer \u2014 1 234 567"));
        QCOMPARE(m_page->findChild<QLabel *>(QStringLiteral("detachedTitle"))->text(),
                 QStringLiteral("Viewer 1 234 567"));
        // The detached page takes over a running session, so its view must resume with the token
        // handed over and not start afresh.
        QVERIFY(m_page->sessionView()->params().resumed);
        QCOMPARE(m_page->sessionView()->params().resumeToken, kSession.resumeToken);
        // The tab's settings don't come along.
        QVERIFY(!m_page->sessionView()->params().settings.has_value());
    }

    void refusedHandBackKeepsTheSession_data()
    {
        QTest::addColumn<Outcome>("refusal");
        QTest::addColumn<QString>("toast");
        // Each reason for a refusal has its own message, so the user learns whether the panel is
        // closed or full.
        QTest::newRow("no workspace open") << Outcome::noWorkspace
                                           << QStringLiteral("Ana pencerede Viewer paneli acik degil. Oturum bu "
                                                             "pencerede devam ediyor.");
        QTest::newRow("8 tabs open") << Outcome::tooManyTabs
                                     << QStringLiteral("Ana pencerede en fazla 8 oturum acik. Oturum bu pencerede "
                                                       "devam ediyor.");
    }

    void refusedHandBackKeepsTheSession()
    {
        QFETCH(Outcome, refusal);
        QFETCH(QString, toast);
        // Only one refusal is queued, so the first request fails and the second finds the queue
        // empty and is accepted.
        m_outcomes = {refusal};
        QSignalSpy answered(m_page, &DetachedViewerWindow::returnAnswered);
        press(QStringLiteral("detachedReturnButton"));
        // The answer comes back through the bridge and not within the click, so it has to be
        // waited for.
        QTRY_COMPARE(answered.size(), 1);
        QVERIFY(m_window->isVisible());
        QVERIFY(m_page->sessionView() != nullptr);
        QVERIFY(!m_page->isReturned());
        QVERIFY(hasToast(toast));

        // The user tries again once there is room: now it goes.
        press(QStringLiteral("detachedDisconnectButton"));
        // Disconnecting also offers the session to the main window first; this time it is
        // accepted, and the window closes without ending the session.
        QTRY_COMPARE(answered.size(), 2);
        QCOMPARE(answered.last().first().value<ReturnAnswer>(), ReturnAnswer::accepted);
        QTRY_VERIFY(!m_window->isVisible());
        // Both requests reached the main window, the refused one and the accepted one.
        QCOMPARE(m_received.size(), 2);
    }

    void refusedHandBackThenDisconnectEndsTheSession_data()
    {
        // The same refusal has two results. After the return button the session stays in the
        // window, while after disconnecting or closing it ends there. The column tells whether
        // such a kept session comes first.
        QTest::addColumn<Outcome>("refusal");
        QTest::addColumn<bool>("triedBackFirst");
        QTest::addColumn<QString>("ending"); // a button's name, or "close" for the window's close

        const QString disconnect = QStringLiteral("detachedDisconnectButton");
        const QString close = QStringLiteral("close");
        QTest::newRow("no workspace: back refused, then disconnect") << Outcome::noWorkspace << true << disconnect;
        QTest::newRow("8 tabs: back refused, then disconnect") << Outcome::tooManyTabs << true << disconnect;
        QTest::newRow("no workspace: back refused, then close") << Outcome::noWorkspace << true << close;
        QTest::newRow("8 tabs: disconnect refused at once") << Outcome::tooManyTabs << false << disconnect;
        QTest::newRow("no workspace: close refused at once") << Outcome::noWorkspace << false << close;
    }

    void refusedHandBackThenDisconnectEndsTheSession()
    {
        QFETCH(Outcome, refusal);
        QFETCH(bool, triedBackFirst);
        QFETCH(QString, ending);
        // The main window can't take the session, however often it is asked.
        m_outcomes = {refusal, refusal};
        QSignalSpy answered(m_page, &DetachedViewerWindow::returnAnswered);
        if (triedBackFirst) {
            press(QStringLiteral("detachedReturnButton"));
            QTRY_COMPARE(answered.size(), 1);
            QVERIFY(m_window->isVisible());
            QVERIFY(m_page->sessionView() != nullptr);
        }
        // The ending must bring exactly one further answer: the second if a return was refused
        // before, otherwise the first.
        const qsizetype before = answered.size();
        if (ending == QLatin1String("close")) {
            QVERIFY(!m_window->close()); // held until the main window answered
        } else {
            press(ending);
        }
        QTRY_COMPARE(answered.size(), before + 1);
        QCOMPARE(answered.last().first().value<ReturnAnswer>(),
                 refusal == Outcome::noWorkspace ? ReturnAnswer::noWorkspace : ReturnAnswer::tooManyTabs);
        // Nothing went back and nothing stays: the session ended with the window.
        QTRY_VERIFY(!m_window->isVisible());
        // The hidden window still exists until cleanup(), so the page can be asked, and its
        // session view must be gone.
        QVERIFY(m_page->sessionView() == nullptr);
    }

    void repeatedClicksHandBackOnce_data()
    {
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("back twice") << QStringList{QStringLiteral("detachedReturnButton"),
                                                   QStringLiteral("detachedReturnButton")};
        QTest::newRow("back, then disconnect")
            << QStringList{QStringLiteral("detachedReturnButton"), QStringLiteral("detachedDisconnectButton")};
    }

    void repeatedClicksHandBackOnce()
    {
        QFETCH(QStringList, buttons);
        // The presses follow each other without waiting for an answer, so the second one arrives
        // while the first request is still open.
        for (const QString &button : std::as_const(buttons)) {
            press(button);
        }
        QTRY_VERIFY(!m_window->isVisible());
        // The window hides on the first answer. The short wait gives a second handoff time to
        // arrive, which the count would otherwise miss.
        QTest::qWait(50);
        QCOMPARE(m_received.size(), 1);
        QCOMPARE(m_received.first().id, kSession.id);
    }

    void closingTheWindowHandsTheSessionBackFirst()
    {
        QSignalSpy answered(m_page, &DetachedViewerWindow::returnAnswered);
        QVERIFY(!m_window->close()); // held until the main window answered
        QVERIFY(m_window->isVisible());
        // With no outcome queued the main page accepts, and the window then closes by itself. That
        // final close must not ask again, so one handoff is recorded.
        QTRY_COMPARE(answered.size(), 1);
        QTRY_VERIFY(!m_window->isVisible());
        QCOMPARE(m_received.size(), 1);
    }

    void mainWindowGoneEndsTheSessionHere()
    {
        // Destroying the bridge takes away the client's other end, which is how the page notices
        // that the main window has gone.
        m_bridge.reset();
        QTRY_VERIFY(m_page->findChild<QWidget *>(QStringLiteral("detachedEndedView")) != nullptr);
        QTRY_VERIFY(m_page->sessionView() == nullptr);
        QVERIFY(hasToast(QStringLiteral("Ana pencere kapandi. Bu penceredeki oturum sonlandirildi.")));
        // Nothing to hand back to: the window just closes.
        QVERIFY(m_window->close());
    }

private:
    // A missing button fails the test by name, but QVERIFY2 leaves only this helper, so the caller
    // carries on.
    void press(const QString &name)
    {
        auto *button = m_page->findChild<ToolbarIconButton *>(name);
        QVERIFY2(button != nullptr, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }

    // Searches below the overlay host for a toast with exactly this message. It looks once without
    // waiting, so callers first wait for the event that raises the toast.
    [[nodiscard]] bool hasToast(const QString &message) const
    {
        const QList<ToastView *> toasts = m_host->findChildren<ToastView *>();
        return std::any_of(toasts.cbegin(), toasts.cend(),
                           [&](const ToastView *toast) { return toast->message() == message; });
    }

    test::BackendFixture m_backend;
    std::unique_ptr<ViewerWindowBridge> m_bridge;
    QObject m_mainPage; // stands in for the workspace page that takes sessions back
    // Answers for the coming requests, used from the front; init() empties it, so unused refusals
    // do not reach the next test.
    QList<Outcome> m_outcomes;
    QList<DetachedSessionHandoff> m_received;
    std::unique_ptr<QWidget> m_window;
    // Not owned through this pointer: cleanup() deletes only the window, and the next init() sets
    // the page and the host anew.
    DetachedViewerWindow *m_page = nullptr;
    OverlayHost *m_host = nullptr;
};

QTEST_MAIN(TestDetachedViewerWindow)
#include "tst_detached_viewer_window.moc"
