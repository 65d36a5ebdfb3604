/*
 * Runs a viewer session through connecting, approval, picture, input, drops and closing, and
 * checks its status text, its notices and what reaches the other side. Some tests pair it with a
 * real host session; others use a bare signaling connection on which the test itself plays the
 * host and answers message by message. With the scripted host, ICE changes are mostly made by
 * emitting the peer connection's own signal, so a drop comes at an exact moment. Between tests the
 * backend is reset and viewer, host and helpers are taken down in a fixed order, since they hold
 * pointers and references to one another.
 */
#include "remote/session/viewer_session.h"

#include "core/async.h"
#include "remote/session/host_session.h"
#include "remote/session/peer_link.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/rtc/data_channel.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/rtc/remote_video_track.h"
#include "remote/session/rtc/video_sender.h"
#include "remote/session/signaling_channel.h"
#include "remote/session/viewer_command_bus.h"
#include "remote/viewer/viewer_input.h"
#include "remote/viewer/viewer_session_texts.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/fake_host_machine.h"
#include "support/scripted_host_prompts.h"
#include "support/session_pair.h"
#include "support/turn_server.h"

#include <QKeyEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using lumo::HostSession;
using lumo::Json;
using lumo::NoticeKind;
using lumo::SessionSettings;
using lumo::ViewerSession;
using lumo::viewerStatusText;
using lumo::test::await;

Q_DECLARE_METATYPE(lumo::NoticeKind)

namespace {

// A 7-digit code as the user reads it everywhere: "1 234 567".
QString grouped(const QString &code)
{
    // The cuts are at 1 and 4: "1234567" gives "1", "234" and "567".
    return code.left(1) + QLatin1Char(' ') + code.mid(1, 3) + QLatin1Char(' ') + code.mid(4);
}

// The pause set on every viewer before it starts. The waits that prove nothing more happens are
// multiples of it, 600 ms or 1000 ms, so a longer pause also makes those tests slower.
constexpr int kReconnectDelayMs = 200;

QString typeOf(const QString &encoded)
{
    // Parsing with exceptions turned off yields a discarded value for broken text. That is no
    // object, so the result is an empty string instead of a throw in the middle of a signal
    // handler.
    const Json message = Json::parse(encoded.toStdString(), nullptr, false);
    return message.is_object() ? QString::fromStdString(message.value("type", std::string())) : QString();
}

// A notice as the user would get it, reduced to kind and text. The defaulted comparison lets a
// test compare whole lists, which checks the number and the order of the notices as well.
struct Notice {
    NoticeKind kind = NoticeKind::info;
    QString text;
    friend bool operator==(const Notice &, const Notice &) = default;
};

// QCOMPARE finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// Notice. The returned buffer comes from QTest::toString and is freed by the test framework.
char *toString(const Notice &notice)
{
    return QTest::toString(QString::number(static_cast<int>(notice.kind)) + QStringLiteral(": ") + notice.text);
}

} // namespace

// The viewer session without any widget, against the dev backend, and against the real host
// session over WebRTC (fake capture, recorded input injection, consent given at once). The test
// plays the view: it records the notices and feeds an input capture into the session.
class TestViewerSession final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before all tests, while init() and cleanup() run around each test
    // function and around each row of a data table.
    void initTestCase();
    void init();
    void cleanup();

    void wrongPasswordOpensNothing();
    // A slot named after a test with "_data" added fills that test's table, and the test then runs
    // once per row.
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
    void disposeStopsAReconnect_data();
    void disposeStopsAReconnect();
    void signalingCutUnderThePictureResumes();
    void reconnectsAreBoundedAndEndInTheErrorFace_data();
    void reconnectsAreBoundedAndEndInTheErrorFace();
    void unreachableHostEndsTheFirstConnect();
    void unusableHostCandidateIsSkipped_data();
    void unusableHostCandidateIsSkipped();

private:
    void startHost();
    void makeViewer(const QString &code, const QString &password, bool resumed = false,
                    std::optional<SessionSettings> settings = std::nullopt);
    // A bare host: a created session and its signaling connection, scripted by the test.
    lumo::CreatedSession openScriptedHost();
    // Returns as soon as the viewer is started. Tests that need the connection wait for
    // connected() or for the picture's status text themselves.
    void connectViewerToHost();
    // A viewer that sent its "connect-request" to the scripted host.
    void connectViewerToScriptedHost(bool resumed = false);
    // Copies the matches in order of arrival, so at(0) is the first request of a type and at(1) is
    // the one sent by the first retry.
    [[nodiscard]] QList<Json> hostReceivedOfType(const char *type) const;
    [[nodiscard]] bool viewerInRelay(const QString &sessionId);

    // One backend serves all tests and is started once; init() resets it so that no test sees the
    // state of the one before.
    lumo::test::BackendFixture m_backend;
    std::shared_ptr<lumo::RemoteSessionApi> m_api;
    std::shared_ptr<lumo::ViewerCommandBus> m_commands;
    // The host session takes this by reference, so it has to be created before m_host and released
    // after it.
    std::unique_ptr<lumo::test::ScriptedHostPrompts> m_hostPrompts;
    std::unique_ptr<HostSession> m_host;
    // The input capture's callbacks hold a raw pointer to this session, so m_input has to go
    // first, here and in any test that closes the tab itself.
    std::unique_ptr<ViewerSession> m_viewer;
    // What the view would own: input capture feeding the session.
    std::unique_ptr<lumo::ViewerInputCapture> m_input;
    QList<Notice> m_notices;
    // Counts the session's requests to let go of held keys and buttons. It goes up even when no
    // input capture exists any more.
    int m_inputReleases = 0;
    // Its message callback appends to m_hostReceived. cleanup() drops the channel before the next
    // init() clears that list, so a late message cannot land in the next test.
    std::unique_ptr<lumo::SignalingChannel> m_scriptedHost;
    QList<Json> m_hostReceived;

    // Optional so that init() can build a new machine per test, with no injected input left over.
    // The prompts and the host are built from it, which is why cleanup() resets it last.
    std::optional<lumo::test::FakeHostMachine> m_machine;
    // Holds just the type of each message the host got on its reliable channel, in order. Stays
    // empty in tests with a scripted host.
    QStringList m_reliableSeenByHost;
};

void TestViewerSession::initTestCase()
{
    // When this fails Qt Test runs none of the test functions, so the server's own error text is
    // the one thing left to explain it.
    QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString()));
}

void TestViewerSession::init()
{
    m_backend.reset();
    m_reliableSeenByHost.clear();
    m_hostReceived.clear();
    m_notices.clear();
    m_inputReleases = 0;
    m_machine.emplace();
    m_api = m_backend.sessionApi();
    m_commands = std::make_shared<lumo::ViewerCommandBus>();
}

void TestViewerSession::cleanup()
{
    // Runs after a failed test too, which may have stopped before a viewer or host existed, hence
    // the null checks. The viewer goes before the host, so no live viewer is left to react to its
    // host's going.
    if (m_viewer) {
        lumo::test::disposeViewer(m_backend.server, *m_viewer);
        // Released after the dispose, which may still ask for held input to be let go, and before
        // the session its callbacks point to.
        m_input.reset();
        m_viewer.reset();
    }
    if (m_host) {
        lumo::test::disposeHost(m_backend.server, *m_host);
        m_host.reset();
    }
    m_hostPrompts.reset();
    m_scriptedHost.reset();
    m_machine.reset();
}

void TestViewerSession::startHost()
{
    m_hostPrompts = std::make_unique<lumo::test::ScriptedHostPrompts>(m_machine->capturer());
    m_host = std::make_unique<HostSession>(m_machine->services(m_api), *m_hostPrompts);
    // Waits until the start is done, since the code and password that the viewer needs are read
    // from the host right afterwards.
    await(m_host->start());
    QVERIFY(m_host->code().has_value());
}

void TestViewerSession::makeViewer(const QString &code, const QString &password, bool resumed,
                                   std::optional<SessionSettings> settings)
{
    ViewerSession::Params params{QStringLiteral("tab-1"), code, password, resumed, std::move(settings)};
    m_viewer = std::make_unique<ViewerSession>(lumo::ViewerServices{m_api, m_commands}, std::move(params));
    // Has to be set before start() so that the first drop already uses the short pause.
    m_viewer->setReconnectDelay(kReconnectDelayMs);
    // The callbacks below take the plain pointer and not m_viewer, so they keep to this session
    // even while the member is being reset.
    ViewerSession *viewer = m_viewer.get();
    // The first callback carries what must arrive and in order, the second what may be lost. Both
    // go through the session, which queues input while its channels are not open.
    m_input = std::make_unique<lumo::ViewerInputCapture>([viewer](const QString &text) { viewer->sendReliable(text); },
                                                         [viewer](const QString &text) { viewer->sendRealtime(text); });
    // Applied once by hand because no state change has been signalled yet; from then on the
    // handler below keeps the capture in step.
    m_input->setSettings(viewer->appliedSettings());
    connect(viewer, &ViewerSession::stateChanged, this, [this, viewer] {
        // The capture is released before the session, so a state change during the session's own
        // teardown can find none.
        if (m_input) {
            m_input->setSettings(viewer->appliedSettings());
        }
    });
    connect(viewer, &ViewerSession::releaseHeldInput, this, [this] {
        ++m_inputReleases;
        if (m_input) {
            m_input->reset();
        }
    });
    connect(viewer, &ViewerSession::notice, this, [this](const lumo::ViewerNotice &notice) {
        // The session reports a notice as data and this call turns it into words. Comparing the
        // result checks kind and wording together, just as the user would see them.
        const lumo::ShownNotice shown = lumo::viewerNoticeText(notice);
        m_notices.append(Notice{shown.kind, shown.text});
    });
}

lumo::CreatedSession TestViewerSession::openScriptedHost()
{
    const lumo::CreatedSession session = await(m_api->createSession(QStringLiteral("scripted-host-key")));
    m_scriptedHost = std::make_unique<lumo::SignalingChannel>(m_api->baseUrl());
    // Joins the relay in the role of the host, and waits until that is done, so the viewer's
    // request finds someone to deliver it to. Each message for the host is stored as it comes.
    await(m_scriptedHost->connectSignaling(
        session.sessionId, QStringLiteral("host"), [this](const Json &message) { m_hostReceived.append(message); },
        [](const QString &) {}));
    return session;
}

void TestViewerSession::connectViewerToHost()
{
    startHost();
    makeViewer(*m_host->code(), *m_host->password());
    // Tap what the host's reliable channel receives, in order.
    connect(m_host.get(), &HostSession::stateChanged, this, [this] {
        // The peer connection and its channels come into being during the connect, so the search
        // is repeated at every state change of the host.
        if (lumo::rtc::PeerConnection *peer = m_host->peerConnection()) {
            for (lumo::rtc::DataChannel *channel : peer->dataChannels()) {
                // The mark on the channel keeps a second state change from connecting again, which
                // would record each message twice. A channel of a later connection has no mark and
                // is tapped anew.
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
    // Started last, with the tap already in place, so that the host's first state changes are not
    // missed.
    m_viewer->start();
}

void TestViewerSession::connectViewerToScriptedHost(bool resumed)
{
    const lumo::CreatedSession session = openScriptedHost();
    makeViewer(session.code, session.password, resumed);
    m_viewer->start();
    // Once the request has reached the host, the viewer has passed the password check and joined
    // the relay. Tests rely on this when they read the session id straight after this helper.
    QVERIFY(QTest::qWaitFor([&] { return !hostReceivedOfType("connect-request").isEmpty(); }, 10000));
}

QList<Json> TestViewerSession::hostReceivedOfType(const char *type) const
{
    QList<Json> found;
    for (const Json &message : m_hostReceived) {
        if (message.value("type", std::string()) == type) {
            found.append(message);
        }
    }
    return found;
}

bool TestViewerSession::viewerInRelay(const QString &sessionId)
{
    // A state without a "viewer" field counts as no viewer, so the answer is false as well when
    // the relay has nothing to tell about the session.
    return m_backend.server.remoteSessionState(sessionId).value("viewer", false);
}

void TestViewerSession::wrongPasswordOpensNothing()
{
    startHost();
    makeViewer(*m_host->code(),
               QStringLiteral("0000") == *m_host->password() ? QStringLiteral("1111") : QStringLiteral("0000"));
    m_viewer->start();
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->failed(); }, 10000));
    QCOMPARE(viewerStatusText(m_viewer->status()), QStringLiteral("Kod veya sifre hatali!"));
    QVERIFY(!m_viewer->busy());
    // Compares the whole list, so a second notice about the same failure would break the test.
    QCOMPARE(m_notices, (QList<Notice>{{NoticeKind::error, QStringLiteral("Kod veya sifre hatali!")}}));
    // The flow ends where the validation failed: nothing was opened, nothing is left to arrive.
    QCOMPARE(m_viewer->peerConnection(), nullptr);
    QVERIFY(!viewerInRelay(*m_host->sessionId()));
    QCOMPARE(m_hostPrompts->consentCalls, 0);
}

void TestViewerSession::hostSignals_data()
{
    // Messages the host sends after the viewer's "connect-request"; what the viewer shows then.
    QTest::addColumn<QList<Json>>("messages");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("failed");
    // The warning the user is told, when the session ends.
    QTest::addColumn<QString>("notice");

    const Json approved{{"type", "connect-decision"}, {"approved", true}, {"resumeToken", "abc"}};
    const QString refused = QStringLiteral("Baglanti host tarafindan reddedildi.");
    // The status after an approval. hostSignals() looks for this same text to tell which rows end
    // approved, so the two must be changed together.
    const QString picking = QStringLiteral("Onaylandi. Host ekran secimi yapiyor...");
    QTest::newRow("refused with reason") << QList<Json>{{{"type", "connect-decision"},
                                                         {"approved", false},
                                                         {"reason", "Mesgul."}}}
                                         << QStringLiteral("Mesgul.") << true << QStringLiteral("Mesgul.");
    QTest::newRow("refused without reason")
        << QList<Json>{{{"type", "connect-decision"}, {"approved", false}}} << refused << true << refused;
    // The approval has to be a JSON boolean. The string "true" is treated like a refusal without a
    // reason.
    QTest::newRow("approved as text is no approval")
        << QList<Json>{{{"type", "connect-decision"}, {"approved", "true"}}} << refused << true << refused;
    QTest::newRow("approved") << QList<Json>{approved} << picking << false << QString();
    // The expected text is not the "Host onayi bekleniyor..." that the test starts from: the offer
    // changes the status, yet opens nothing and does not fail the session.
    QTest::newRow("offer before consent is dropped") << QList<Json>{{{"type", "offer"}, {"sdp", "v=0"}}}
                                                     << QStringLiteral("Onay bekleniyor...") << false << QString();
    QTest::newRow("share failed without reason")
        << QList<Json>{approved, {{"type", "share-state"}, {"state", "failed"}}}
        << QStringLiteral("Paylasim baslatilmadi.") << true << QStringLiteral("Paylasim baslatilmadi.");
    QTest::newRow("share rejected with reason")
        << QList<Json>{approved, {{"type", "share-state"}, {"state", "rejected"}, {"reason", "Iptal."}}}
        << QStringLiteral("Iptal.") << true << QStringLiteral("Iptal.");
    QTest::newRow("other share state is ignored")
        << QList<Json>{approved, {{"type", "share-state"}, {"state", "started"}}} << picking << false << QString();
    QTest::newRow("viewer leaving is not the host leaving")
        << QList<Json>{approved, {{"type", "peer-disconnected"}, {"role", "viewer"}}} << picking << false << QString();
    // Carries a state of "failed" on purpose: it is the type that decides, and the same state
    // under "share-state" would end the session.
    QTest::newRow("unknown type is ignored")
        << QList<Json>{approved, {{"type", "whatever"}, {"state", "failed"}}} << picking << false << QString();
    // A number where the reason should be text makes the whole message void. The refusal in it
    // does not count either, and the status stays as it was before.
    QTest::newRow("malformed decision is dropped")
        << QList<Json>{{{"type", "connect-decision"}, {"approved", false}, {"reason", 42}}}
        << QStringLiteral("Host onayi bekleniyor...") << false << QString();
}

void TestViewerSession::hostSignals()
{
    QFETCH(QList<Json>, messages);
    QFETCH(QString, status);
    QFETCH(bool, failed);
    QFETCH(QString, notice);

    connectViewerToScriptedHost();
    // Copied before any message goes out, because a refusal tears the session down and the relay
    // is still asked about this id afterwards.
    const QString sessionId = *m_viewer->sessionId();
    QCOMPARE(viewerStatusText(m_viewer->status()), QStringLiteral("Host onayi bekleniyor..."));
    for (const Json &message : messages) {
        m_scriptedHost->sendSignal(message);
    }
    // Rows come in three kinds, each with its own proof that the messages were handled: approved
    // ones wait for a probe, failed ones for the teardown, and the rest for a short time.
    const bool endsApproved = !failed && status == QStringLiteral("Onaylandi. Host ekran secimi yapiyor...");
    if (endsApproved) {
        // A later approval with its own token: once it is seen, every message before it was handled.
        m_scriptedHost->sendSignal({{"type", "connect-decision"}, {"approved", true}, {"resumeToken", "probe"}});
        QVERIFY(QTest::qWaitFor([&] { return m_viewer->resumeToken() == QStringLiteral("probe"); }, 5000));
    }
    QVERIFY2(QTest::qWaitFor([&] { return viewerStatusText(m_viewer->status()) == status; }, 5000),
             qPrintable(viewerStatusText(m_viewer->status())));
    if (failed) {
        // Torn down: the peer connection is gone and the viewer left the relay.
        QVERIFY(QTest::qWaitFor([&] { return m_viewer->peerConnection() == nullptr; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return !viewerInRelay(sessionId); }, 5000));
    } else if (!endsApproved) {
        // Nothing follows these messages that could be waited for.
        QTest::qWait(150);
    }
    // Checked a second time after the waiting. In the malformed row the status is right from the
    // start, so the poll above returns at once and proves nothing about the message.
    QCOMPARE(viewerStatusText(m_viewer->status()), status);
    QCOMPARE(m_viewer->failed(), failed);
    if (notice.isEmpty()) {
        QVERIFY(m_notices.isEmpty());
    } else {
        QCOMPARE(m_notices, (QList<Notice>{{NoticeKind::warning, notice}}));
    }
}

// Drives an approved viewer into an offer that cannot be parsed, with an echoed candidate ahead of
// it. The candidate must leave no trace, and the bad offer must end the session in an ordinary
// failure.
void TestViewerSession::candidatesBeforeOfferWaitForIt()
{
    connectViewerToScriptedHost();
    QCOMPARE(viewerStatusText(m_viewer->status()), QStringLiteral("Host onayi bekleniyor..."));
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
    // Just the start is compared, as the rest is the engine's own message. The status is passed as
    // failure text so that a mismatch shows what came instead.
    QVERIFY2(viewerStatusText(m_viewer->status()).startsWith(QStringLiteral("Baglanamadi: ")),
             qPrintable(viewerStatusText(m_viewer->status())));
    QCOMPARE(m_viewer->peerConnection(), nullptr);
    QCOMPARE(m_notices.last(), (Notice{NoticeKind::error, QStringLiteral("Baglanti hatasi!")}));
}

void TestViewerSession::closingWhileConnectingLeavesNothingBehind()
{
    startHost();
    // The ICE configuration answers late: the tab is closed meanwhile.
    const QString iceConfig = QStringLiteral("/api/remote/ice-config");
    constexpr int kIceConfigDelayMs = 500;
    m_backend.server.script("GET", iceConfig, 200, {{"iceServers", Json::array()}}, kIceConfigDelayMs);
    // The host uses the same backend and may have asked for the configuration already. Counting
    // first makes the wait below mean one more request, whoever asked before.
    const int iceConfigRequests = int(m_backend.server.requests(iceConfig).size());
    makeViewer(*m_host->code(), *m_host->password());
    m_viewer->start();
    QVERIFY(QTest::qWaitFor(
        [&] { return viewerStatusText(m_viewer->status()) == QStringLiteral("Baglanti hazirlaniyor..."); }, 10000));
    // The request has arrived but its answer is held back for 500 ms, so the dispose below falls
    // into the time when the session is waiting for it.
    QVERIFY(m_backend.server.waitForRequests(iceConfig, iceConfigRequests + 1, 10000));
    m_viewer->dispose();
    // Asked after the session's request, so answered after it: once this answer is here, so is
    // the session's.
    const Json later = await(m_api->fetchIceConfig());
    QVERIFY(later.contains("iceServers"));
    QCOMPARE(m_viewer->peerConnection(), nullptr);
    QVERIFY(!viewerInRelay(*m_host->sessionId()));
    // A disposed session must not go on when its answer comes: the status is still the one shown
    // at the moment of closing.
    QCOMPARE(viewerStatusText(m_viewer->status()), QStringLiteral("Baglanti hazirlaniyor..."));
    QCOMPARE(m_hostPrompts->consentCalls, 0);
}

void TestViewerSession::mainRoadShowsPictureAndCarriesInput()
{
    connectViewerToHost();
    // Nothing to keep alive before the reliable channel opens.
    QVERIFY(!m_viewer->keepAliveRunning());
    // Input before the channels open waits in the queues.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QVERIFY(m_input->onKeyEvent(press));
    QVERIFY(m_input->onKeyEvent(release));
    // One entry for the press and one for the release. They are found again behind the two control
    // messages once the channel is open.
    QCOMPARE(m_viewer->reliableQueue().size(), 2);

    QVERIFY2(QTest::qWaitFor([&] { return m_viewer->connected(); }, 20000),
             qPrintable(viewerStatusText(m_viewer->status())));
    QCOMPARE(m_hostPrompts->consentCalls, 1);
    QVERIFY(m_viewer->approved());
    // The track alone proves just the negotiation. A decoded frame shows that encoded video came
    // all the way from the fake capture.
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->remoteTrack() && m_viewer->remoteTrack()->framesDecoded() > 0; },
                            20000));
    QVERIFY(QTest::qWaitFor(
        [&] { return viewerStatusText(m_viewer->status()) == QStringLiteral("Ekran goruntuleniyor."); }, 20000));
    QVERIFY(!m_viewer->resumeToken().isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return !m_notices.isEmpty(); }, 10000));
    QCOMPARE(m_notices,
             (QList<Notice>{{NoticeKind::success, grouped(*m_host->code()) + QStringLiteral(" baglandi!")}}));

    // The open sequence: the two control messages ahead of what was queued, then the queue.
    QVERIFY(QTest::qWaitFor([&] { return m_reliableSeenByHost.size() >= 4; }, 10000));
    // The order matters: the host has to know cursor and session settings before the first key
    // arrives, and the press must still come before its release.
    QCOMPARE(m_reliableSeenByHost.mid(0, 4), (QStringList{"cursorVisibility", "session-settings", "keyDown", "keyUp"}));
    QVERIFY(m_viewer->reliableQueue().isEmpty());
    QVERIFY(m_viewer->keepAliveRunning());

    // A click reaches the host's injector.
    const int before = static_cast<int>(m_machine->input().records().size());
    m_input->onPointerDown(QPointF(10, 10), Qt::RightButton);
    m_input->onPointerUp(QPointF(10, 10), Qt::NoButton);
    // More than two new records are wanted, so at least three: with 4 before the click the wait
    // ends at 7.
    QVERIFY(QTest::qWaitFor([&] { return static_cast<int>(m_machine->input().records().size()) > before + 2; }, 10000));
}

void TestViewerSession::settingsChangeReachesHost()
{
    connectViewerToHost();
    QVERIFY2(QTest::qWaitFor([&] { return m_viewer->connected(); }, 20000),
             qPrintable(viewerStatusText(m_viewer->status())));
    QVERIFY(QTest::qWaitFor([&] { return m_reliableSeenByHost.contains(QStringLiteral("session-settings")); }, 10000));
    // The fast preset is expected to give 30 frames per second and a scale of 0.75, which are
    // checked below on both the host's values and its encoder.
    SessionSettings settings = lumo::applyQualityPreset(SessionSettings{}, lumo::ConnectionQualityProfile::fast);
    settings.keepAliveSeconds = 5;
    // Created once the connection is up, so the state changes of connecting are not counted.
    QSignalSpy stateChanges(m_viewer.get(), &ViewerSession::stateChanged);
    m_viewer->updateSettings(settings);
    // Read without running the event loop, so the signal has to come from within updateSettings()
    // itself.
    QCOMPARE(stateChanges.size(), 1); // the view shows the new fit and cursor
    QVERIFY(QTest::qWaitFor([&] { return m_host->sessionValues().targetFps == 30; }, 10000));
    QCOMPARE(m_host->sessionValues().resolutionScale, 0.75);
    // The preset reaches the host's encoder, not only its copy of the values.
    const auto encoderFollows = [&] {
        const QList<lumo::rtc::VideoSender *> senders = m_host->peerConnection()->senders();
        // A sender without encodings counts as not ready yet and not as a failure; the poll tries
        // again until the time is up.
        if (senders.isEmpty() || senders.first()->parameters().encodings.isEmpty()) {
            return false;
        }
        const lumo::rtc::RtpEncodingParameters encoding = senders.first()->parameters().encodings.first();
        // The encoder takes a divisor where the settings hold a factor: 0.75 of the size means
        // dividing by about 1.333. That is not exact in binary, hence the fuzzy comparison.
        return encoding.maxFramerate == 30.0 && qFuzzyCompare(encoding.scaleResolutionDownBy, 1.0 / 0.75);
    };
    QVERIFY(QTest::qWaitFor(encoderFollows, 10000));
    QCOMPARE(m_viewer->keepAliveIntervalMs(), 5000);
    QVERIFY(m_viewer->keepAliveRunning());

    // The same value again sends nothing: the next thing the host hears is a marker sent after it.
    const qsizetype seen = m_reliableSeenByHost.size();
    const qsizetype changesBefore = stateChanges.size();
    m_viewer->updateSettings(settings);
    QCOMPARE(stateChanges.size(), changesBefore);
    // The reliable channel keeps the order, so settings sent by the second update would have been
    // seen ahead of this marker.
    m_viewer->sendReliable(QStringLiteral(R"({"type":"marker"})"));
    QVERIFY(QTest::qWaitFor([&] { return m_reliableSeenByHost.contains(QStringLiteral("marker")); }, 10000));
    QStringList after = m_reliableSeenByHost.mid(seen);
    // The keep-alive timer runs meanwhile and may slip a message in between, which says nothing
    // about the settings.
    after.removeAll(QStringLiteral("session-keepalive"));
    QCOMPARE(after, QStringList{QStringLiteral("marker")});
}

void TestViewerSession::hostLeavingEndsSessionForGood()
{
    connectViewerToHost();
    QVERIFY2(QTest::qWaitFor([&] { return m_viewer->connected(); }, 20000),
             qPrintable(viewerStatusText(m_viewer->status())));
    m_host->dispose();
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->failed(); }, 15000));
    QCOMPARE(viewerStatusText(m_viewer->status()), QStringLiteral("Host baglantiyi kapatti."));
    // Takes the last notice, as the one about the successful connection came before it.
    QCOMPARE(m_notices.last(), (Notice{NoticeKind::warning, QStringLiteral("Host baglantidan ayrildi.")}));
    // Whatever ICE reports as the connection drops, no reconnect replaces that outcome: a few
    // reconnect pauses pass.
    QTest::qWait(3 * kReconnectDelayMs);
    QCOMPARE(viewerStatusText(m_viewer->status()), QStringLiteral("Host baglantiyi kapatti."));
    QVERIFY(m_viewer->failed());
    QVERIFY(!m_viewer->reconnecting());
    QCOMPARE(m_viewer->peerConnection(), nullptr);
}

void TestViewerSession::closingConnectedTabLeavesTheHost()
{
    connectViewerToHost();
    QVERIFY2(QTest::qWaitFor([&] { return m_viewer->connected(); }, 20000),
             qPrintable(viewerStatusText(m_viewer->status())));
    // The host keeps a share for a viewer that may come back; not for as long in a test.
    m_host->setResumeGrace(std::chrono::milliseconds(300));
    // A QPointer turns null when its object is deleted, which is how the test sees that the
    // connection is really gone and not just dropped from the session.
    QPointer<lumo::rtc::PeerConnection> peer = m_viewer->peerConnection();
    // The tab goes: its session ends with it, and the host no longer has a viewer.
    m_viewer->dispose();
    m_input.reset();
    m_viewer.reset();
    QVERIFY(QTest::qWaitFor([&] { return peer.isNull(); }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return !viewerInRelay(*m_host->sessionId()); }, 5000));
    // The 15 seconds cover the 300 ms of grace and the time the host takes to notice that the
    // viewer left.
    QVERIFY(QTest::qWaitFor([&] { return !m_host->peerConnected(); }, 15000));
}

void TestViewerSession::droppedConnectionResumesWithoutConsent()
{
    connectViewerToHost();
    QVERIFY2(QTest::qWaitFor([&] { return m_viewer->connected(); }, 20000),
             qPrintable(viewerStatusText(m_viewer->status())));
    QVERIFY(QTest::qWaitFor(
        [&] { return viewerStatusText(m_viewer->status()) == QStringLiteral("Ekran goruntuleniyor."); }, 20000));
    const QString firstToken = m_viewer->resumeToken();
    QPointer<lumo::rtc::PeerConnection> first = m_viewer->peerConnection();
    // Removes the notice about the first connection, so that the comparison below sees the two
    // about the drop alone.
    m_notices.clear();
    const int releasesBefore = m_inputReleases;
    // The engine reports the media path as dropped (as it does when the network goes away).
    Q_EMIT first->iceConnectionStateChanged(lumo::rtc::IceConnectionState::disconnected);
    // Checked straight after the emit: the status changes inside the signal handler, while the
    // reconnect itself starts after the pause.
    QCOMPARE(viewerStatusText(m_viewer->status()), QStringLiteral("Baglanti yeniden kuruluyor..."));
    QVERIFY(m_viewer->reconnecting());
    // A second drop while reconnecting is shown but starts no second reconnect.
    Q_EMIT first->iceConnectionStateChanged(lumo::rtc::IceConnectionState::failed);
    QCOMPARE(viewerStatusText(m_viewer->status()), QStringLiteral("Baglanti basarisiz!"));
    QCOMPARE(m_notices, (QList<Notice>{{NoticeKind::warning, QStringLiteral("Baglanti kesildi.")},
                                       {NoticeKind::error, QStringLiteral("Baglanti kurulamadi!")}}));
    // All three have to hold together. The old connection may still show its picture, and in
    // between there may be no connection at all, which the null check covers.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_viewer->peerConnection() != nullptr && m_viewer->peerConnection() != first &&
                   viewerStatusText(m_viewer->status()) == QStringLiteral("Ekran goruntuleniyor.") &&
                   !m_viewer->reconnecting();
        },
        60000));
    // Still the one from the first connect: the resume token stood in for the user's consent.
    QCOMPARE(m_hostPrompts->consentCalls, 1);
    // A resumed session is given a new token, so the next drop is resumed with that one and not
    // with the first.
    QVERIFY(m_viewer->resumeToken() != firstToken);
    QVERIFY(!m_viewer->failed());
    // The old connection went with whatever input was held over it.
    QVERIFY(m_inputReleases > releasesBefore);
}

void TestViewerSession::iceBackDuringPauseKeepsConnection()
{
    connectViewerToScriptedHost();
    m_scriptedHost->sendSignal({{"type", "connect-decision"}, {"approved", true}, {"resumeToken", "t1"}});
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->approved(); }, 5000));
    QPointer<lumo::rtc::PeerConnection> peer = m_viewer->peerConnection();
    // No offer was sent, so there is no real media path. The emitted states are all that the
    // session gets to see.
    Q_EMIT peer->iceConnectionStateChanged(lumo::rtc::IceConnectionState::connected);
    // A short drop that heals before the reconnect pause is over.
    Q_EMIT peer->iceConnectionStateChanged(lumo::rtc::IceConnectionState::disconnected);
    QVERIFY(m_viewer->reconnecting());
    // Comes before the 200 ms are over, as the emits follow one another without a return to the
    // event loop.
    Q_EMIT peer->iceConnectionStateChanged(lumo::rtc::IceConnectionState::connected);
    // The pause ends and finds the connection back.
    QVERIFY(QTest::qWaitFor([&] { return !m_viewer->reconnecting(); }, 5000));
    // The same object as before the drop: the session kept its connection and did not build a new
    // one.
    QCOMPARE(m_viewer->peerConnection(), peer.data());
    QCOMPARE(viewerStatusText(m_viewer->status()), QStringLiteral("Ekran goruntuleniyor."));
    QVERIFY(!m_viewer->failed());
    // Just the request of the first connect, so the host was not bothered with the short drop.
    QCOMPARE(hostReceivedOfType("connect-request").size(), 1);
    // One "connected" notice per connection of ICE: before and after the drop.
    const Notice connected{NoticeKind::success, grouped(m_viewer->params().code) + QStringLiteral(" baglandi!")};
    QCOMPARE(m_notices,
             (QList<Notice>{connected, {NoticeKind::warning, QStringLiteral("Baglanti kesildi.")}, connected}));
}

void TestViewerSession::failedRetryIsRetriedAgain()
{
    // A tab handed back from a detached window holds no token yet: asking silently would be refused.
    connectViewerToScriptedHost(true);
    // A silent request makes sense only with a token to show. Without one the viewer has to ask
    // the host's user in the open.
    QVERIFY(!hostReceivedOfType("connect-request").first().contains("silentReconnect"));
    m_scriptedHost->sendSignal({{"type", "connect-decision"}, {"approved", true}, {"resumeToken", "t1"}});
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->approved(); }, 5000));

    QPointer<lumo::rtc::PeerConnection> first = m_viewer->peerConnection();
    // A connection that was up fails.
    Q_EMIT first->iceConnectionStateChanged(lumo::rtc::IceConnectionState::connected);
    Q_EMIT first->iceConnectionStateChanged(lumo::rtc::IceConnectionState::failed);
    QVERIFY(m_viewer->reconnecting());
    // The request being out and the flag being down together mark the end of the retry's own
    // start, from where its new connection can be failed.
    QVERIFY(QTest::qWaitFor(
        [&] { return hostReceivedOfType("connect-request").size() == 2 && !m_viewer->reconnecting(); }, 10000));
    const Json retry = hostReceivedOfType("connect-request").at(1);
    QCOMPARE(retry.value("silentReconnect", false), true);
    QCOMPARE(retry.value("resumeToken", std::string()), std::string("t1"));

    // The retry's own connection fails before it ever connected: another attempt follows.
    QPointer<lumo::rtc::PeerConnection> second = m_viewer->peerConnection();
    QVERIFY(second && second != first);
    Q_EMIT second->iceConnectionStateChanged(lumo::rtc::IceConnectionState::failed);
    // Shows the reconnect text and not the failure text, although this connection was never up: it
    // belongs to a retry, so it counts as one spent attempt.
    QCOMPARE(viewerStatusText(m_viewer->status()), QStringLiteral("Baglanti yeniden kuruluyor..."));
    QVERIFY(QTest::qWaitFor(
        [&] { return hostReceivedOfType("connect-request").size() == 3 && !m_viewer->reconnecting(); }, 10000));
    QVERIFY(m_viewer->peerConnection() != nullptr && m_viewer->peerConnection() != second);
    // The second attempt got no decision from the host and so no new token, which leaves "t1" in
    // use.
    QCOMPARE(hostReceivedOfType("connect-request").at(2).value("resumeToken", std::string()), std::string("t1"));
    QVERIFY(!m_viewer->failed());
}

void TestViewerSession::disposeStopsAReconnect_data()
{
    // When the tab goes: 0 during the pause, 1 while the reconnect drops the old connection,
    // 2 once it dropped it and awaits the socket's close.
    QTest::addColumn<int>("when");
    QTest::newRow("during the pause") << 0;
    QTest::newRow("while the reconnect drops the old connection") << 1;
    QTest::newRow("once the reconnect tore the old connection down") << 2;
}

void TestViewerSession::disposeStopsAReconnect()
{
    QFETCH(int, when);

    connectViewerToScriptedHost();
    const QString sessionId = *m_viewer->sessionId();
    m_scriptedHost->sendSignal({{"type", "connect-decision"}, {"approved", true}, {"resumeToken", "t1"}});
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->approved(); }, 5000));
    QPointer<lumo::rtc::PeerConnection> first = m_viewer->peerConnection();
    // Set by the lambda below, which may run later from a signal or a timer. It tells the test
    // that the tab has really been closed before it starts to check.
    bool disposed = false;
    const auto dispose = [this, &disposed] {
        disposed = true;
        m_viewer->dispose();
    };
    // Declared ahead of its handler, which uses it to disconnect itself: dispose() may ask for the
    // release again, and the handler must not run twice.
    QMetaObject::Connection onDrop;
    if (when > 0) {
        // The reconnect's teardown lets go of the held input: the moment to leave.
        onDrop = connect(m_viewer.get(), &ViewerSession::releaseHeldInput, this, [&, when] {
            disconnect(onDrop);
            // Closing right here runs dispose() inside the session's own signal, in the middle of
            // its teardown. The timer of 0 ms lets the teardown return first and closes on a later
            // turn of the event loop.
            if (when == 1) {
                dispose();
            } else {
                QTimer::singleShot(0, this, dispose);
            }
        });
    }
    Q_EMIT first->iceConnectionStateChanged(lumo::rtc::IceConnectionState::connected);
    Q_EMIT first->iceConnectionStateChanged(lumo::rtc::IceConnectionState::failed);
    QVERIFY(m_viewer->reconnecting());
    if (when == 0) {
        // No event loop has run since the emit, so the pause is certain to be still going.
        dispose();
    }
    QVERIFY(QTest::qWaitFor([&] { return disposed; }, 5000));
    // Does nothing when the handler already removed itself, or for row 0, where there was never a
    // connection.
    disconnect(onDrop);
    QVERIFY(QTest::qWaitFor([&] { return !viewerInRelay(sessionId); }, 5000));
    // Past the pause and a whole reconnect on loopback: still nothing asked the host again.
    QTest::qWait(5 * kReconnectDelayMs);
    QCOMPARE(hostReceivedOfType("connect-request").size(), 1);
    QCOMPARE(m_viewer->peerConnection(), nullptr);
    QVERIFY(!viewerInRelay(sessionId));
}

void TestViewerSession::signalingCutUnderThePictureResumes()
{
    connectViewerToHost();
    QVERIFY(QTest::qWaitFor(
        [&] { return viewerStatusText(m_viewer->status()) == QStringLiteral("Ekran goruntuleniyor."); }, 20000));
    const QString sessionId = *m_viewer->sessionId();
    QPointer<lumo::rtc::PeerConnection> first = m_viewer->peerConnection();
    // The relay loses the viewer's socket while the picture runs: the host can no longer reach it.
    m_backend.server.dropSignaling(sessionId, QStringLiteral("viewer"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_viewer->peerConnection() != nullptr && m_viewer->peerConnection() != first &&
                   viewerStatusText(m_viewer->status()) == QStringLiteral("Ekran goruntuleniyor.") &&
                   !m_viewer->reconnecting();
        },
        60000));
    // Resumed with its token: no second consent, the share went on, and the relay knows it again.
    QCOMPARE(m_hostPrompts->consentCalls, 1);
    QVERIFY(m_host->sharing());
    // The relay must have let the new socket in as an admitted viewer; being connected is not
    // enough for the host to reach it.
    QVERIFY(m_backend.server.remoteSessionState(sessionId).value("admittedViewer", false));
    QVERIFY(!m_viewer->failed());
}

void TestViewerSession::reconnectsAreBoundedAndEndInTheErrorFace_data()
{
    QTest::addColumn<bool>("signalingCut"); // else every connection's ICE fails
    QTest::newRow("signaling cut, the host never answers again") << true;
    QTest::newRow("ICE fails on every attempt") << false;
}

void TestViewerSession::reconnectsAreBoundedAndEndInTheErrorFace()
{
    QFETCH(bool, signalingCut);
    connectViewerToScriptedHost();
    // The scripted host answers no retry, so each attempt runs into this limit. 300 ms keeps the
    // whole series of attempts short.
    m_viewer->setReconnectAttemptTimeout(std::chrono::milliseconds(300));
    const QString sessionId = *m_viewer->sessionId();
    m_scriptedHost->sendSignal({{"type", "connect-decision"}, {"approved", true}, {"resumeToken", "t1"}});
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->approved(); }, 5000));
    // Remembers the connection that was failed last, so that the timer below fails every new one
    // once and leaves an old one alone.
    QPointer<lumo::rtc::PeerConnection> failing = m_viewer->peerConnection();
    Q_EMIT failing->iceConnectionStateChanged(lumo::rtc::IceConnectionState::connected);
    QTimer failEach;
    if (signalingCut) {
        m_backend.server.dropSignaling(sessionId, QStringLiteral("viewer"));
    } else {
        // Each new connection's ICE fails once its request is out.
        connect(&failEach, &QTimer::timeout, this, [&] {
            lumo::rtc::PeerConnection *peer = m_viewer->peerConnection();
            // While a reconnect is under way its request is not out yet, and a failure then would
            // not count as one of that attempt.
            if (peer != nullptr && peer != failing && !m_viewer->reconnecting()) {
                // Stored before the emit because the session handles the signal at once and may
                // replace the connection.
                failing = peer;
                Q_EMIT peer->iceConnectionStateChanged(lumo::rtc::IceConnectionState::failed);
            }
        });
        failEach.start(20);
        Q_EMIT failing->iceConnectionStateChanged(lumo::rtc::IceConnectionState::failed);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_viewer->failed(), 60000);
    failEach.stop();
    QCOMPARE(viewerStatusText(m_viewer->status()), QStringLiteral("Baglanti basarisiz!"));
    QVERIFY(!m_viewer->reconnecting());
    // Every attempt resumed with the token; the first request and the bounded attempts, no more.
    const QList<Json> requests = hostReceivedOfType("connect-request");
    // One request from the first connect and one per attempt. A lower number means that an attempt
    // never got as far as asking, a higher one that the limit does not hold.
    QCOMPARE(requests.size(), 1 + ViewerSession::kMaxReconnectAttempts);
    for (qsizetype i = 1; i < requests.size(); ++i) {
        QCOMPARE(requests.at(i).value("silentReconnect", false), true);
        QCOMPARE(requests.at(i).value("resumeToken", std::string()), std::string("t1"));
    }
    const auto shown = [&](NoticeKind kind, const QString &text) {
        return std::count(m_notices.begin(), m_notices.end(), Notice{kind, text});
    };
    // With ICE failing, the error is told for the first failure and again at the end. With the
    // signaling cut it is told at the end alone. The attempts in between add none.
    QCOMPARE(shown(NoticeKind::error, QStringLiteral("Baglanti kurulamadi!")), signalingCut ? 1 : 2);
    QVERIFY(QTest::qWaitFor([&] { return !viewerInRelay(sessionId); }, 5000));
    QTest::qWait(3 * kReconnectDelayMs);
    QCOMPARE(hostReceivedOfType("connect-request").size(), requests.size());
}

void TestViewerSession::unreachableHostEndsTheFirstConnect()
{
    // The test needs a real TURN server to refuse the login, so without one it is skipped and not
    // failed.
    if (!lumo::test::TurnServer::installed()) {
        QSKIP("coturn's turnserver is not installed");
    }
    lumo::test::TurnServer turn;
    QVERIFY2(turn.start(), qPrintable(turn.errorString()));
    // The relay refuses the password both sides were given, and the host may use nothing else (as
    // behind a network that lets only the relay through): no path can come up.
    const lumo::rtc::IceServer refused{
        {turn.url()}, QLatin1String(lumo::test::TurnServer::kUser), QStringLiteral("wrong-password")};
    // The viewer gets the same refused login from the backend. Unlike the host below it may still
    // gather direct candidates, but those find no partner.
    m_backend.server.script("GET", QStringLiteral("/api/remote/ice-config"), 200,
                            {{"iceServers", Json::array({{{"urls", lumo::toUtf8(refused.urls.first())},
                                                          {"username", lumo::toUtf8(refused.username)},
                                                          {"credential", lumo::toUtf8(refused.credential)}}})}});
    connectViewerToScriptedHost();
    m_scriptedHost->sendSignal({{"type", "connect-decision"}, {"approved", true}, {"resumeToken", "t1"}});
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->approved(); }, 5000));
    lumo::rtc::RtcConfiguration hostConfiguration;
    hostConfiguration.iceServers.append(refused);
    // Leaves the host with no candidates at all once the relay has refused it.
    hostConfiguration.relayOnly = true;
    lumo::rtc::PeerConnection host(hostConfiguration);
    // Gives the offer its one m-line. Without a channel or a track there would be nothing to
    // negotiate and no ICE to fail.
    host.createDataChannel(QStringLiteral("inputReliable"));
    const lumo::rtc::SessionDescription offer = await(host.createOffer());
    // Setting the local description starts the gathering, and with it the login at the TURN server
    // that is looked up in its log below.
    await(host.setLocalDescription(offer));
    m_scriptedHost->sendSignal({{"type", "offer"}, {"sdp", lumo::toUtf8(offer.sdp)}});
    QVERIFY(QTest::qWaitFor([&] { return !hostReceivedOfType("answer").isEmpty(); }, 10000));

    // Reported by the connect limit after the answer, not after rounds of reconnects.
    QTRY_VERIFY_WITH_TIMEOUT(m_viewer->failed(), 30000);
    QCOMPARE(viewerStatusText(m_viewer->status()), QStringLiteral("Baglanti basarisiz! Host'a ulasilamadi."));
    QVERIFY(!m_viewer->busy());
    QVERIFY(!m_viewer->reconnecting());
    // The single notice also shows that no "connected" and no "connection lost" was told on the
    // way.
    QCOMPARE(m_notices, (QList<Notice>{{NoticeKind::error, QStringLiteral("Baglanti kurulamadi!")}}));
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->peerConnection() == nullptr; }, 5000));
    // Makes sure the test failed the connection for the intended reason: the server was reached
    // and refused the login, and was not simply missing.
    QVERIFY(turn.log().filter(QStringLiteral("error 401")).size() > 0);
    // No further round asks the host again.
    QTest::qWait(5 * kReconnectDelayMs);
    QCOMPARE(hostReceivedOfType("connect-request").size(), 1);
    QVERIFY(m_viewer->failed());
}

void TestViewerSession::unusableHostCandidateIsSkipped_data()
{
    QTest::addColumn<bool>("beforeOffer");
    QTest::newRow("held until the offer") << true;
    QTest::newRow("after the offer") << false;
}

void TestViewerSession::unusableHostCandidateIsSkipped()
{
    QFETCH(bool, beforeOffer);

    connectViewerToScriptedHost();
    m_scriptedHost->sendSignal({{"type", "connect-decision"}, {"approved", true}, {"resumeToken", "t1"}});
    QVERIFY(QTest::qWaitFor([&] { return m_viewer->approved(); }, 5000));
    // A real offer from a peer of the test's own, with the one m-line of a data channel.
    lumo::rtc::PeerConnection offerer(lumo::rtc::RtcConfiguration{});
    offerer.createDataChannel(QStringLiteral("inputReliable"));
    const lumo::rtc::SessionDescription offer = await(offerer.createOffer());
    // Names an m-line the offer doesn't have: the engine refuses it.
    const Json badCandidate{{"type", "ice"},
                            {"candidate", "candidate:1 1 UDP 2122260223 127.0.0.1 50000 typ host"},
                            {"sdpMid", "9"},
                            {"sdpMLineIndex", 9},
                            {"fromHost", true}};
    if (beforeOffer) {
        // There is no remote description to add it to yet, so the viewer has to keep it until the
        // offer is in place.
        m_scriptedHost->sendSignal(badCandidate);
    }
    m_scriptedHost->sendSignal({{"type", "offer"}, {"sdp", lumo::toUtf8(offer.sdp)}});
    // Held candidates are tried before the answer goes out.
    QVERIFY2(QTest::qWaitFor([&] { return !hostReceivedOfType("answer").isEmpty(); }, 10000),
             qPrintable(viewerStatusText(m_viewer->status())));
    if (!beforeOffer) {
        // Takes the other path: the offer is already in place, so the candidate goes to the engine
        // at once and is refused there.
        m_scriptedHost->sendSignal(badCandidate);
        // Refused as it arrives; nothing follows it that could be waited for.
        QTest::qWait(150);
    }
    QVERIFY2(!m_viewer->failed(), qPrintable(viewerStatusText(m_viewer->status())));
    // The answer is out and the session still waits for a path, which a later, usable candidate
    // could provide. One bad candidate must not end that.
    QCOMPARE(viewerStatusText(m_viewer->status()), QStringLiteral("ICE baglantisi bekleniyor..."));
    QVERIFY(m_viewer->peerConnection() != nullptr);
}

// Runs on a QCoreApplication, without a window system. The key events of these tests are therefore
// built by hand and passed straight to the input capture.
QTEST_GUILESS_MAIN(TestViewerSession)
#include "tst_viewer_session.moc"
