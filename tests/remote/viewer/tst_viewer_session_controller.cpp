/*
 * Runs a viewer controller through whole sessions and checks its status text, flags and peer
 * connection, plus what the backend and the host saw of it. The host side is either a real
 * HostSession on a fake machine or a bare signaling connection through which a test sends
 * hand-written messages. init() builds a fresh window, machine and API, a test connects a viewer
 * to one of the two hosts, and cleanup() disposes and destroys what is left. Work is asynchronous,
 * so the tests poll with qWaitFor and use fixed waits where they must show that nothing more
 * happens.
 */
#include "core/async.h"
#include "remote/session/host_session.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/rtc/data_channel.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/rtc/remote_video_track.h"
#include "remote/session/rtc/video_sender.h"
#include "remote/session/signaling_channel.h"
#include "remote/viewer/viewer_session_controller.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/dialog_window.h"
#include "support/fake_host_machine.h"
#include "support/scripted_host_prompts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>

#include <memory>
#include <optional>

using lumo::HostSession;
using lumo::Json;
using lumo::SessionSettings;
using lumo::ViewerSessionController;
using lumo::test::await;

namespace {

// Parses with exceptions turned off, so text that is not JSON gives a discarded value, which is
// not an object, and the result is an empty string. An object without a "type" also gives an empty
// string.
QString typeOf(const QString &encoded)
{
    const Json message = Json::parse(encoded.toStdString(), nullptr, false);
    return message.is_object() ? QString::fromStdString(message.value("type", std::string())) : QString();
}

} // namespace

// The viewer controller against the dev backend, and against the real host session over WebRTC
// (fake capture, recorded input injection, consent given at once).
class TestViewerSessionController final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls initTestCase() once, and init() and cleanup() around each test function and
    // each data row. The backend server therefore lives through the whole run, while the other
    // members are rebuilt.
    void initTestCase();
    void init();
    void cleanup();

    void wrongPasswordOpensNothing();
    // Qt Test pairs a function with its table by the "_data" suffix, so the two have to be renamed
    // together.
    void hostSignals_data();
    void hostSignals();
    void candidatesBeforeOfferWaitForIt();
    void closingWhileConnectingLeavesNothingBehind();
    void mainRoadShowsPictureAndCarriesInput();
    void settingsChangeReachesHost();
    void hostLeavingEndsSessionForGood();
    void closingConnectedTabLeavesTheHost();
    void droppedConnectionResumesWithoutConsent();
    void iceBackDuringPauseKeepsConnection();
    void failedRetryIsRetriedAgain();
    void unusableHostCandidateIsSkipped_data();
    void unusableHostCandidateIsSkipped();

private:
    void startHost();
    std::unique_ptr<ViewerSessionController> makeViewer(const QString &password,
                                                        std::optional<SessionSettings> settings = std::nullopt);
    // A bare host: a created session and its signaling connection, scripted by the test.
    lumo::CreatedSession openScriptedHost();
    // Returns as soon as the viewer has been started. The caller has to wait for connected()
    // itself, which leaves room to check the state before the channels open.
    void connectViewerToHost();
    // A viewer that sent its "connect-request" to the scripted host.
    void connectViewerToScriptedHost(bool resumed = false);
    [[nodiscard]] QList<Json> hostReceivedOfType(const char *type) const;

    lumo::test::BackendFixture m_backend;
    std::unique_ptr<QWidget> m_window;
    // Guarded pointers: the widget tree owns both pages, and these turn null once the pages are
    // deleted with it.
    QPointer<QWidget> m_hostPage;
    QPointer<QWidget> m_viewerPage;
    std::shared_ptr<lumo::RemoteSessionApi> m_api;
    std::unique_ptr<lumo::test::ScriptedHostPrompts> m_hostPrompts;
    std::unique_ptr<HostSession> m_host;
    std::unique_ptr<ViewerSessionController> m_viewer;
    std::unique_ptr<lumo::SignalingChannel> m_scriptedHost;
    // Signaling messages the scripted host got, in order of arrival. Stays empty in tests that use
    // the real host.
    QList<Json> m_hostReceived;

    // Optional so that init() can build a new machine in place for each test, with no input
    // records carried over.
    std::optional<lumo::test::FakeHostMachine> m_machine;
    // Types of the messages that arrived on the real host's "inputReliable" channel, in order;
    // filled by the tap in connectViewerToHost().
    QStringList m_reliableSeenByHost;
};

void TestViewerSessionController::initTestCase()
{
    // When this check fails, Qt Test skips the test functions, none of which can run without the
    // backend.
    QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString()));
}

void TestViewerSessionController::init()
{
    // The server is shared by the whole run, so its state from the test before is cleared before
    // anything new talks to it.
    m_backend.reset();
    m_reliableSeenByHost.clear();
    m_hostReceived.clear();
    m_machine.emplace();

    m_window = std::make_unique<QWidget>();
    m_window->resize(900, 700);
    auto *content = new QWidget;
    auto *columns = new QHBoxLayout(content);
    m_hostPage = new QWidget;
    m_viewerPage = new QWidget;
    columns->addWidget(m_hostPage);
    columns->addWidget(m_viewerPage);
    // The pages already sit in the content widget when the window is built around it, and the
    // window is shown before a viewer gets its page.
    lumo::test::buildOverlayWindow(*m_window, content);
    m_window->show();

    m_api = m_backend.sessionApi();
}

// Runs after failed checks too, so each part may or may not exist. The order follows use: the
// viewer goes first, then the host, then what those two were built with.
void TestViewerSessionController::cleanup()
{
    if (m_viewer) {
        // Dispose and destruction are kept apart by 50 ms of running event loop, so that work
        // queued by the dispose can still run while the object exists. The host below gets the
        // same treatment.
        m_viewer->disposeViewerSession();
        QTest::qWait(50);
        m_viewer.reset();
    }
    if (m_host) {
        m_host->dispose();
        QTest::qWait(50);
        m_host.reset();
    }
    // The host was constructed with these prompts and with services from m_machine, and the viewer
    // with a page of m_window, so all three outlast their users.
    m_hostPrompts.reset();
    m_scriptedHost.reset();
    m_window.reset();
    m_machine.reset();
}

// Needs the machine and the API from init(). On return the host has its session, so its code,
// password and session id can be read by makeViewer() and the tests.
void TestViewerSessionController::startHost()
{
    m_hostPrompts = std::make_unique<lumo::test::ScriptedHostPrompts>(m_machine->capturer());
    m_host = std::make_unique<HostSession>(m_machine->services(m_api), *m_hostPrompts);
    await(m_host->start());
    QVERIFY(m_host->code().has_value());
}

// Builds a viewer for the real host but does not start it; the caller stores it and calls
// initViewerSession(). The session code is read from m_host, so startHost() has to come first,
// otherwise the code is empty.
std::unique_ptr<ViewerSessionController>
TestViewerSessionController::makeViewer(const QString &password, std::optional<SessionSettings> settings)
{
    const QString code = m_host ? m_host->code().value_or(QString()) : QString();
    ViewerSessionController::Params params{QStringLiteral("tab-1"), code, password, false, std::move(settings)};
    auto viewer = std::make_unique<ViewerSessionController>(m_api, params, m_viewerPage);
    // A reconnect begins after a pause of 200 ms. The fixed waits in the tests that rule out a
    // reconnect are chosen to be several times longer.
    viewer->setReconnectDelay(200);
    return viewer;
}

// Creates a session through the API and joins its signaling in the "host" role. The connection is
// awaited before returning, so a viewer started afterwards finds the host already listening and
// its first message lands in m_hostReceived.
lumo::CreatedSession TestViewerSessionController::openScriptedHost()
{
    const lumo::CreatedSession session = await(m_api->createSession(QStringLiteral("scripted-host-key")));
    m_scriptedHost = std::make_unique<lumo::SignalingChannel>();
    await(m_scriptedHost->connectSignaling(
        session.sessionId, QStringLiteral("host"), [this](const Json &message) { m_hostReceived.append(message); },
        [](const QString &) {}));
    return session;
}

// The tap is connected before the viewer starts. Set up later, it could miss the first messages on
// the channel, and the tests that check their order would fail.
void TestViewerSessionController::connectViewerToHost()
{
    startHost();
    m_viewer = makeViewer(*m_host->password());
    // Tap what the host's reliable channel receives, in order.
    connect(m_host.get(), &HostSession::stateChanged, this, [this] {
        // The host has no peer connection at first and its channels appear later, so the lookup is
        // repeated on each state change until the channel is there.
        if (lumo::rtc::PeerConnection *peer = m_host->peerConnection()) {
            for (lumo::rtc::DataChannel *channel : peer->dataChannels()) {
                // The state changes more than once during a session. Without the "tapped" mark a
                // second pass would connect the same channel again, and one "keyDown" would be
                // recorded twice.
                if (channel->label() == QLatin1String("inputReliable") && !channel->property("tapped").toBool()) {
                    channel->setProperty("tapped", true);
                    connect(channel, &lumo::rtc::DataChannel::messageReceived, this,
                            [this](const QByteArray &data, bool) {
                                m_reliableSeenByHost.append(typeOf(QString::fromUtf8(data)));
                            });
                }
            }
        }
    });
    m_viewer->initViewerSession();
}

// Returns once the viewer's request has arrived, which is the point where a host may decide. A
// decision sent through m_scriptedHost right afterwards therefore answers a request that was
// really made.
void TestViewerSessionController::connectViewerToScriptedHost(bool resumed)
{
    const lumo::CreatedSession session = openScriptedHost();
    ViewerSessionController::Params params{QStringLiteral("tab-1"), session.code, session.password, resumed, {}};
    m_viewer = std::make_unique<ViewerSessionController>(m_api, params, m_viewerPage);
    m_viewer->setReconnectDelay(200);
    m_viewer->initViewerSession();
    QVERIFY(QTest::qWaitFor([&] { return !hostReceivedOfType("connect-request").isEmpty(); }, 10000));
}

// Keeps the order of arrival, so at(1) is the second message of that type. The result is a copy of
// the moment; waiting code has to call this again on each poll.
QList<Json> TestViewerSessionController::hostReceivedOfType(const char *type) const
{
    QList<Json> found;
    for (const Json &message : m_hostReceived) {
        if (message.value("type", std::string()) == type) {
            found.append(message);
        }
    }
    return found;
}

void TestViewerSessionController::wrongPasswordOpensNothing()
{
    startHost();
    // Picks a password that is sure to differ from the real one: "0000" normally, but "1111" if
    // the host happens to have "0000".
    m_viewer =
        makeViewer(QStringLiteral("0000") == *m_host->password() ? QStringLiteral("1111") : QStringLiteral("0000"));
    m_viewer->initViewerSession();
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->failed(); }, 10000));
    QCOMPARE(m_viewer->statusText(), QStringLiteral("Kod veya sifre hatali!"));
    QVERIFY(!m_viewer->busy());
    QCOMPARE(m_viewer->peerConnection(), nullptr);
    // Leaves time for a late join to show up before the backend and the prompts are checked.
    QTest::qWait(200);
    // The default decides what a missing entry means. Here it is false, as the viewer must not
    // have joined; the tests that wait for a viewer to leave pass true, so that a missing entry
    // doesn't count as having left.
    QVERIFY(!m_backend.server.remoteSessionState(*m_host->sessionId()).value("viewer", false));
    QCOMPARE(m_hostPrompts->consentCalls, 0);
}

void TestViewerSessionController::hostSignals_data()
{
    // Messages the host sends after the viewer's "connect-request"; what the viewer shows then.
    QTest::addColumn<QList<Json>>("messages");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("failed");

    // Leads the rows about what comes after consent. In the rows for ignored messages it also sets
    // the expected status, which the second message must then leave alone.
    const Json approved{{"type", "connect-decision"}, {"approved", true}, {"resumeToken", "abc"}};
    QTest::newRow("refused with reason") << QList<Json>{{{"type", "connect-decision"},
                                                         {"approved", false},
                                                         {"reason", "Mesgul."}}}
                                         << QStringLiteral("Mesgul.") << true;
    QTest::newRow("refused without reason") << QList<Json>{{{"type", "connect-decision"}, {"approved", false}}}
                                            << QStringLiteral("Baglanti host tarafindan reddedildi.") << true;
    // The text "true" is not the boolean true. The viewer treats it as a refusal and, with no
    // reason given, shows the default refusal text.
    QTest::newRow("approved as text is no approval")
        << QList<Json>{{{"type", "connect-decision"}, {"approved", "true"}}}
        << QStringLiteral("Baglanti host tarafindan reddedildi.") << true;
    QTest::newRow("approved") << QList<Json>{approved} << QStringLiteral("Onaylandi. Host ekran secimi yapiyor...")
                              << false;
    // The expected text differs from the "Host onayi bekleniyor..." shown before, so reaching it
    // proves that the offer was seen and not just lost on the way.
    QTest::newRow("offer before consent is dropped")
        << QList<Json>{{{"type", "offer"}, {"sdp", "v=0"}}} << QStringLiteral("Onay bekleniyor...") << false;
    QTest::newRow("share failed without reason")
        << QList<Json>{approved, {{"type", "share-state"}, {"state", "failed"}}}
        << QStringLiteral("Paylasim baslatilmadi.") << true;
    QTest::newRow("share rejected with reason")
        << QList<Json>{approved, {{"type", "share-state"}, {"state", "rejected"}, {"reason", "Iptal."}}}
        << QStringLiteral("Iptal.") << true;
    QTest::newRow("other share state is ignored")
        << QList<Json>{approved, {{"type", "share-state"}, {"state", "started"}}}
        << QStringLiteral("Onaylandi. Host ekran secimi yapiyor...") << false;
    QTest::newRow("viewer leaving is not the host leaving")
        << QList<Json>{approved, {{"type", "peer-disconnected"}, {"role", "viewer"}}}
        << QStringLiteral("Onaylandi. Host ekran secimi yapiyor...") << false;
    QTest::newRow("unknown type is ignored") << QList<Json>{approved, {{"type", "whatever"}, {"state", "failed"}}}
                                             << QStringLiteral("Onaylandi. Host ekran secimi yapiyor...") << false;
    // A reason that is a number makes the whole decision void: although "approved" is false, the
    // viewer doesn't fail and keeps the status it had.
    QTest::newRow("malformed decision is dropped")
        << QList<Json>{{{"type", "connect-decision"}, {"approved", false}, {"reason", 42}}}
        << QStringLiteral("Host onayi bekleniyor...") << false;
}

void TestViewerSessionController::hostSignals()
{
    QFETCH(QList<Json>, messages);
    QFETCH(QString, status);
    QFETCH(bool, failed);

    const lumo::CreatedSession session = openScriptedHost();
    ViewerSessionController::Params params{QStringLiteral("tab-1"), session.code, session.password, false, {}};
    m_viewer = std::make_unique<ViewerSessionController>(m_api, params, m_viewerPage);
    m_viewer->initViewerSession();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return std::any_of(m_hostReceived.cbegin(), m_hostReceived.cend(),
                               [](const Json &m) { return m.value("type", std::string()) == "connect-request"; });
        },
        10000));
    // Fixes the starting status, against which the rows that expect a change and the one that
    // expects none are both measured.
    QCOMPARE(m_viewer->statusText(), QStringLiteral("Host onayi bekleniyor..."));
    for (const Json &message : messages) {
        m_scriptedHost->sendSignal(message);
    }
    QVERIFY2(QTest::qWaitFor([&] { return m_viewer->statusText() == status; }, 5000),
             qPrintable(m_viewer->statusText()));
    // In rows where a message is ignored, the expected status can be reached before that message
    // is handled. The extra 150 ms and the second comparison catch a wrong reaction that comes
    // later.
    QTest::qWait(150);
    QCOMPARE(m_viewer->statusText(), status);
    QCOMPARE(m_viewer->failed(), failed);
    if (failed) {
        // Torn down: the peer connection is gone and the viewer left the relay.
        QVERIFY(QTest::qWaitFor([&] { return m_viewer->peerConnection() == nullptr; }, 5000));
        QVERIFY(QTest::qWaitFor(
            [&] { return !m_backend.server.remoteSessionState(session.sessionId).value("viewer", true); }, 5000));
    }
}

void TestViewerSessionController::candidatesBeforeOfferWaitForIt()
{
    const lumo::CreatedSession session = openScriptedHost();
    ViewerSessionController::Params params{QStringLiteral("tab-1"), session.code, session.password, false, {}};
    m_viewer = std::make_unique<ViewerSessionController>(m_api, params, m_viewerPage);
    m_viewer->initViewerSession();
    QVERIFY(
        QTest::qWaitFor([&] { return m_viewer->statusText() == QStringLiteral("Host onayi bekleniyor..."); }, 10000));
    // Consent has to come first. An offer that arrives before it is dropped, so the broken one
    // below would never get as far as failing the session.
    m_scriptedHost->sendSignal({{"type", "connect-decision"}, {"approved", true}});
    // A viewer's own candidate echoed back is dropped; a broken offer fails the session with its
    // message instead of taking the process down.
    m_scriptedHost->sendSignal({{"type", "ice"},
                                {"candidate", "candidate:1 1 UDP 1 127.0.0.1 9 typ host"},
                                {"sdpMid", "0"},
                                {"sdpMLineIndex", 0},
                                {"fromHost", false}});
    m_scriptedHost->sendSignal({{"type", "offer"}, {"sdp", "this is no sdp"}});
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->failed(); }, 10000));
    // Just the prefix is compared; the detail after it is left open and printed if the check
    // fails.
    QVERIFY2(m_viewer->statusText().startsWith(QStringLiteral("Baglanamadi: ")), qPrintable(m_viewer->statusText()));
    QCOMPARE(m_viewer->peerConnection(), nullptr);
}

void TestViewerSessionController::closingWhileConnectingLeavesNothingBehind()
{
    startHost();
    // The ICE configuration answers late: the tab is closed meanwhile.
    const QString iceConfig = QStringLiteral("/api/remote/ice-config");
    // Long enough for the viewer to be disposed while its request is still open. The same constant
    // sets the wait afterwards: 2000 + 1000 = 3000 ms.
    constexpr int kIceConfigDelayMs = 2000;
    m_backend.server.script("GET", iceConfig, 200, {{"iceServers", Json::array()}}, kIceConfigDelayMs);
    // Counted after the host has started, so that requests made up to then don't satisfy the wait
    // below, which is for one more than this number.
    const int iceConfigRequests = int(m_backend.server.requests(iceConfig).size());
    m_viewer = makeViewer(*m_host->password());
    m_viewer->initViewerSession();
    QVERIFY(
        QTest::qWaitFor([&] { return m_viewer->statusText() == QStringLiteral("Baglanti hazirlaniyor..."); }, 10000));
    // The request has to be at the server before the viewer is disposed; otherwise the test would
    // close a viewer that isn't waiting for an answer yet.
    QVERIFY(m_backend.server.waitForRequests(iceConfig, iceConfigRequests + 1, 10000));
    m_viewer->disposeViewerSession();
    // The answer left the server at most the delay after the request came in; give it time to land.
    QTest::qWait(kIceConfigDelayMs + 1000);
    QCOMPARE(m_viewer->peerConnection(), nullptr);
    QVERIFY(!m_backend.server.remoteSessionState(*m_host->sessionId()).value("viewer", false));
    // The status is still the one from before the dispose, so the late answer didn't carry the
    // connection any further.
    QCOMPARE(m_viewer->statusText(), QStringLiteral("Baglanti hazirlaniyor..."));
    QCOMPARE(m_hostPrompts->consentCalls, 0);
}

void TestViewerSessionController::mainRoadShowsPictureAndCarriesInput()
{
    connectViewerToHost();
    // Nothing to keep alive before the reliable channel opens.
    QVERIFY(!m_viewer->keepAliveRunning());
    // Input before the channels open waits in the queues.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // Handled although no channel is open yet: the press and the release each leave one message,
    // which makes the queue size of 2 checked below.
    QVERIFY(m_viewer->input().onKeyEvent(press));
    QVERIFY(m_viewer->input().onKeyEvent(release));
    QCOMPARE(m_viewer->reliableQueue().size(), 2);

    QVERIFY2(QTest::qWaitFor([&] { return m_viewer->connected(); }, 20000), qPrintable(m_viewer->statusText()));
    QCOMPARE(m_hostPrompts->consentCalls, 1);
    QVERIFY(m_viewer->approved());
    // A track can exist before a picture does, so the test waits for a decoded frame.
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->remoteTrack() && m_viewer->remoteTrack()->framesDecoded() > 0; },
                            20000));
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->statusText() == QStringLiteral("Ekran goruntuleniyor."); }, 20000));
    QVERIFY(!m_viewer->resumeToken().isEmpty());

    // The open sequence: the two control messages ahead of what was queued, then the queue.
    QVERIFY(QTest::qWaitFor([&] { return m_reliableSeenByHost.size() >= 4; }, 10000));
    // Two control messages plus two queued keys make four. Only the first four are compared, as
    // more may follow on the channel at any time.
    QCOMPARE(m_reliableSeenByHost.mid(0, 4), (QStringList{"cursorVisibility", "session-settings", "keyDown", "keyUp"}));
    QVERIFY(m_viewer->reliableQueue().isEmpty());
    QVERIFY(m_viewer->keepAliveRunning());

    // A click reaches the host's injector.
    const int before = static_cast<int>(m_machine->input().records().size());
    m_viewer->input().onPointerDown(QPointF(10, 10), Qt::RightButton);
    m_viewer->input().onPointerUp(QPointF(10, 10), Qt::NoButton);
    QVERIFY(QTest::qWaitFor([&] { return static_cast<int>(m_machine->input().records().size()) > before + 2; }, 10000));
}

void TestViewerSessionController::settingsChangeReachesHost()
{
    connectViewerToHost();
    QVERIFY2(QTest::qWaitFor([&] { return m_viewer->connected(); }, 20000), qPrintable(m_viewer->statusText()));
    // The settings sent when the channel opens have to arrive first, so that the change made below
    // is a separate, later message.
    QVERIFY(QTest::qWaitFor([&] { return m_reliableSeenByHost.contains(QStringLiteral("session-settings")); }, 10000));
    SessionSettings settings = lumo::applyQualityPreset(SessionSettings{}, lumo::ConnectionQualityProfile::fast);
    settings.keepAliveSeconds = 5;
    m_viewer->onViewerViewUpdated(settings);
    QVERIFY(QTest::qWaitFor([&] { return m_host->sessionValues().targetFps == 30; }, 10000));
    QCOMPARE(m_host->sessionValues().resolutionScale, 0.75);
    // The preset reaches the host's encoder, not only its copy of the values.
    const auto encoderFollows = [&] {
        const QList<lumo::rtc::VideoSender *> senders = m_host->peerConnection()->senders();
        if (senders.isEmpty() || senders.first()->parameters().encodings.isEmpty()) {
            return false;
        }
        const lumo::rtc::RtpEncodingParameters encoding = senders.first()->parameters().encodings.first();
        // The encoder takes a divisor where the settings hold a factor: a scale of 0.75 becomes 1
        // / 0.75, about 1.333, so a width of 1200 is sent as 900. The quotient is not exact in
        // binary, hence the fuzzy comparison.
        return encoding.maxFramerate == 30.0 && qFuzzyCompare(encoding.scaleResolutionDownBy, 1.0 / 0.75);
    };
    QVERIFY(QTest::qWaitFor(encoderFollows, 10000));
    // The setting is in seconds and the timer in milliseconds: 5 becomes 5000.
    QCOMPARE(m_viewer->keepAliveIntervalMs(), 5000);
    QVERIFY(m_viewer->keepAliveRunning());
    // The same value again sends nothing.
    const qsizetype seen = m_reliableSeenByHost.size();
    m_viewer->onViewerViewUpdated(settings);
    QTest::qWait(300);
    QCOMPARE(m_reliableSeenByHost.size(), seen);
}

void TestViewerSessionController::hostLeavingEndsSessionForGood()
{
    connectViewerToHost();
    QVERIFY2(QTest::qWaitFor([&] { return m_viewer->connected(); }, 20000), qPrintable(m_viewer->statusText()));
    // Ends the session but leaves the object in m_host, so cleanup() calls dispose() on it a
    // second time.
    m_host->dispose();
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->failed(); }, 15000));
    QCOMPARE(m_viewer->statusText(), QStringLiteral("Host baglantiyi kapatti."));
    // Whatever ICE reports as the connection drops, no reconnect replaces that outcome.
    QTest::qWait(1500);
    QCOMPARE(m_viewer->statusText(), QStringLiteral("Host baglantiyi kapatti."));
    QVERIFY(m_viewer->failed());
    QCOMPARE(m_viewer->peerConnection(), nullptr);
}

void TestViewerSessionController::closingConnectedTabLeavesTheHost()
{
    connectViewerToHost();
    QVERIFY2(QTest::qWaitFor([&] { return m_viewer->connected(); }, 20000), qPrintable(m_viewer->statusText()));
    // The guarded pointer turns null when the connection is destroyed, which lets the test see
    // that it is really gone after the viewer has been deleted.
    QPointer<lumo::rtc::PeerConnection> peer = m_viewer->peerConnection();
    // The tab goes: its session ends with it, and the host no longer has a viewer.
    m_viewer->disposeViewerSession();
    m_viewer.reset();
    QVERIFY(QTest::qWaitFor([&] { return peer.isNull(); }, 5000));
    QVERIFY(QTest::qWaitFor(
        [&] { return !m_backend.server.remoteSessionState(*m_host->sessionId()).value("viewer", true); }, 5000));
    // The host learns of the departure on its own side and in its own time, so this is waited for
    // separately from the backend's record.
    QVERIFY(QTest::qWaitFor([&] { return !m_host->peerConnected(); }, 15000));
}

void TestViewerSessionController::droppedConnectionResumesWithoutConsent()
{
    connectViewerToHost();
    QVERIFY2(QTest::qWaitFor([&] { return m_viewer->connected(); }, 20000), qPrintable(m_viewer->statusText()));
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->statusText() == QStringLiteral("Ekran goruntuleniyor."); }, 20000));
    const QString firstToken = m_viewer->resumeToken();
    // Guarded because the first connection may be deleted during the reconnect. The pointer then
    // reads null, where a plain one could match a new connection placed at the same address.
    QPointer<lumo::rtc::PeerConnection> first = m_viewer->peerConnection();
    // The engine reports the media path as dropped (as it does when the network goes away).
    Q_EMIT first->iceConnectionStateChanged(lumo::rtc::IceConnectionState::disconnected);
    // The signal is emitted by hand and the status has changed by the time the emit returns, so
    // these checks need no wait.
    QCOMPARE(m_viewer->statusText(), QStringLiteral("Baglanti yeniden kuruluyor..."));
    QVERIFY(m_viewer->reconnecting());
    // A second drop while reconnecting is shown but starts no second reconnect.
    Q_EMIT first->iceConnectionStateChanged(lumo::rtc::IceConnectionState::failed);
    QCOMPARE(m_viewer->statusText(), QStringLiteral("Baglanti basarisiz!"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            // The parts have to hold together: another connection, a picture again and the
            // reconnect over. The status alone could not tell the new connection from the old one.
            return m_viewer->peerConnection() != nullptr && m_viewer->peerConnection() != first &&
                   m_viewer->statusText() == QStringLiteral("Ekran goruntuleniyor.") && !m_viewer->reconnecting();
        },
        60000));
    // Still the one consent from the first connect. The token checked next has changed, so a
    // resumed session gets a new one.
    QCOMPARE(m_hostPrompts->consentCalls, 1);
    QVERIFY(m_viewer->resumeToken() != firstToken);
    QVERIFY(!m_viewer->failed());
}

void TestViewerSessionController::iceBackDuringPauseKeepsConnection()
{
    // The scripted host sends no offer, so no real negotiation takes place and the ICE states the
    // viewer sees are the ones emitted here.
    connectViewerToScriptedHost();
    m_scriptedHost->sendSignal({{"type", "connect-decision"}, {"approved", true}, {"resumeToken", "t1"}});
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->approved(); }, 5000));
    QPointer<lumo::rtc::PeerConnection> peer = m_viewer->peerConnection();
    Q_EMIT peer->iceConnectionStateChanged(lumo::rtc::IceConnectionState::connected);
    // A short drop that heals before the reconnect pause is over.
    Q_EMIT peer->iceConnectionStateChanged(lumo::rtc::IceConnectionState::disconnected);
    QVERIFY(m_viewer->reconnecting());
    Q_EMIT peer->iceConnectionStateChanged(lumo::rtc::IceConnectionState::connected);
    QTest::qWait(1000); // well past the 200 ms pause
    QCOMPARE(m_viewer->peerConnection(), peer.data());
    QCOMPARE(m_viewer->statusText(), QStringLiteral("Ekran goruntuleniyor."));
    QVERIFY(!m_viewer->reconnecting());
    QVERIFY(!m_viewer->failed());
    // One request in total: the pause ran out without the viewer asking the host again.
    QCOMPARE(hostReceivedOfType("connect-request").size(), 1);
}

void TestViewerSessionController::failedRetryIsRetriedAgain()
{
    // A tab handed back from a detached window holds no token yet: asking silently would be refused.
    connectViewerToScriptedHost(true);
    QVERIFY(!hostReceivedOfType("connect-request").first().contains("silentReconnect"));
    m_scriptedHost->sendSignal({{"type", "connect-decision"}, {"approved", true}, {"resumeToken", "t1"}});
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->approved(); }, 5000));

    QPointer<lumo::rtc::PeerConnection> first = m_viewer->peerConnection();
    Q_EMIT first->iceConnectionStateChanged(lumo::rtc::IceConnectionState::failed);
    QVERIFY(m_viewer->reconnecting());
    // Waits for the flag as well as the request. A failure reported while the viewer is still
    // reconnecting starts no new attempt, so the second failure below must come after this one has
    // ended.
    QVERIFY(QTest::qWaitFor(
        [&] { return hostReceivedOfType("connect-request").size() == 2 && !m_viewer->reconnecting(); }, 10000));
    const Json retry = hostReceivedOfType("connect-request").at(1);
    // By now the viewer holds the token from the approval above, so unlike the first request this
    // one asks silently and carries "t1".
    QCOMPARE(retry.value("silentReconnect", false), true);
    QCOMPARE(retry.value("resumeToken", std::string()), std::string("t1"));

    // The retry's own connection fails before it ever connected: another attempt follows.
    QPointer<lumo::rtc::PeerConnection> second = m_viewer->peerConnection();
    QVERIFY(second && second != first);
    Q_EMIT second->iceConnectionStateChanged(lumo::rtc::IceConnectionState::failed);
    // This text marks a new attempt. A failure during a running reconnect would show "Baglanti
    // basarisiz!" instead, as in droppedConnectionResumesWithoutConsent().
    QCOMPARE(m_viewer->statusText(), QStringLiteral("Baglanti yeniden kuruluyor..."));
    QVERIFY(QTest::qWaitFor(
        [&] { return hostReceivedOfType("connect-request").size() == 3 && !m_viewer->reconnecting(); }, 10000));
    QVERIFY(m_viewer->peerConnection() != nullptr && m_viewer->peerConnection() != second);
    // The second request was never answered, so no newer token exists and the third one carries
    // "t1" again.
    QCOMPARE(hostReceivedOfType("connect-request").at(2).value("resumeToken", std::string()), std::string("t1"));
    QVERIFY(!m_viewer->failed());
}

void TestViewerSessionController::unusableHostCandidateIsSkipped_data()
{
    // A candidate takes one of two ways: held until an offer is there, or given to the engine at
    // once. The refusal has to be survived on both.
    QTest::addColumn<bool>("beforeOffer");
    QTest::newRow("held until the offer") << true;
    QTest::newRow("after the offer") << false;
}

void TestViewerSessionController::unusableHostCandidateIsSkipped()
{
    QFETCH(bool, beforeOffer);

    connectViewerToScriptedHost();
    m_scriptedHost->sendSignal({{"type", "connect-decision"}, {"approved", true}, {"resumeToken", "t1"}});
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->approved(); }, 5000));
    // A real offer from a peer of the test's own, with the one m-line of a data channel.
    lumo::rtc::PeerConnection offerer(lumo::rtc::RtcConfiguration{});
    // The single m-line has index 0, so the index 9 used below matches nothing in the offer.
    offerer.createDataChannel(QStringLiteral("inputReliable"));
    const lumo::rtc::SessionDescription offer = await(offerer.createOffer());
    // Names an m-line the offer doesn't have: the engine refuses it.
    const Json badCandidate{{"type", "ice"},
                            {"candidate", "candidate:1 1 UDP 2122260223 127.0.0.1 50000 typ host"},
                            {"sdpMid", "9"},
                            {"sdpMLineIndex", 9},
                            {"fromHost", true}};
    if (beforeOffer) {
        m_scriptedHost->sendSignal(badCandidate);
    }
    m_scriptedHost->sendSignal({{"type", "offer"}, {"sdp", lumo::toUtf8(offer.sdp)}});
    // The answer shows that the offer was accepted. In the first row it also shows that the bad
    // candidate held before it didn't stop the negotiation.
    QVERIFY2(QTest::qWaitFor([&] { return !hostReceivedOfType("answer").isEmpty(); }, 10000),
             qPrintable(m_viewer->statusText()));
    if (!beforeOffer) {
        m_scriptedHost->sendSignal(badCandidate);
    }
    // Needed mostly for the second row, where the candidate is sent after the answer and has no
    // reply to wait for.
    QTest::qWait(300);
    QVERIFY2(!m_viewer->failed(), qPrintable(m_viewer->statusText()));
    // The answer is never passed back to the offering peer, so the connection can't complete and
    // the viewer stays in this waiting state.
    QCOMPARE(m_viewer->statusText(), QStringLiteral("ICE baglantisi bekleniyor..."));
    QVERIFY(m_viewer->peerConnection() != nullptr);
}

// Supplies main() with the application object that the widgets need. The .moc file has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestViewerSessionController)
#include "tst_viewer_session_controller.moc"
