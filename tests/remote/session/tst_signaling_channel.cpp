/*
 * Drives `SignalingChannel` over real loopback sockets, with a test backend relaying between a
 * host and a viewer. A `Side` owns one channel and records what its callbacks hear; tests connect
 * sides, send frames and wait on the event loop until the expected message arrives. Log lines of
 * the signaling category are captured as well, since some outcomes can be seen there alone. The
 * backend and the captured log are shared by the tests, so `init` resets both and opens a new
 * session before each one. The later tests cover the ways a connect or a connection can end, and
 * which of them the owner hears about.
 */
#include "remote/session/signaling_channel.h"

#include "core/access_token.h"
#include "core/api_client.h"
#include "core/async.h"
#include "core/preferences.h"
#include "remote/session/signaling_messages.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/json_compare.h"
#include "support/nested_json.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

using lumo::Json;
using lumo::SignalingChannel;
using lumo::SignalingError;
using lumo::test::await;

namespace {

// Lines of the signaling category, captured for the log-line checks; everything still reaches the
// normal output so a failing run shows it.
QStringList &signalingLog()
{
    // Created on first use and shared by the whole run; `init` empties it, and some tests clear it
    // again after connecting.
    static QStringList lines;
    return lines;
}

// Set when `initTestCase` installs the capturing handler, then used for passing messages on and
// for restoring the old handler at the end.
QtMessageHandler g_previousHandler = nullptr;

void capturingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A message may come without a category, so the pointer is tested before its text is compared.
    if (context.category != nullptr && qstrcmp(context.category, "lumo.remote.signaling") == 0) {
        signalingLog().append(message);
    }
    if (g_previousHandler != nullptr) {
        g_previousHandler(type, context, message);
    }
}

// Returns the matching lines in the order they were logged, so a comparison with a one-element
// list also proves that the line came once.
QStringList logLinesStartingWith(const QString &prefix)
{
    QStringList matching;
    for (const QString &line : signalingLog()) {
        if (line.startsWith(prefix)) {
            matching.append(line);
        }
    }
    return matching;
}

// Stored, the address wins over the one a channel was built with, as a user's own setting does.
QCoro::Task<> storeBaseUrl(lumo::Preferences &preferences, QString url)
{
    // `url` is taken by value so that the coroutine owns it across a suspension. `preferences` is
    // a reference and has to outlive the task, which holds because callers await it at once.
    co_await preferences.setString(QString::fromLatin1(lumo::prefs::kApiBaseUrl), std::move(url));
}

// One session side: a channel plus everything its callbacks heard.
struct Side {
    // Preferences are passed by the tests that change the server address after the channel was
    // built; the others work with `baseUrl` alone.
    explicit Side(const QString &baseUrl, std::shared_ptr<const lumo::Preferences> preferences = nullptr)
        : channel(std::make_unique<SignalingChannel>(baseUrl, std::move(preferences)))
    {
    }

    // Held by pointer so that a test can destroy the channel with `reset()` and still read what
    // was recorded before and after.
    std::unique_ptr<SignalingChannel> channel;
    QList<Json> messages;
    QStringList errors;

    // The callbacks keep a pointer to this object, so a `Side` has to stay in place while its
    // channel can still call back. The returned task ends when the connect succeeds, or throws
    // `SignalingError`.
    QCoro::Task<> connect(const QString &sessionId, const QString &role)
    {
        return channel->connectSignaling(
            sessionId, role, [this](const Json &message) { messages.append(message); },
            [this](const QString &error) { errors.append(error); });
    }

    // Reduces the recorded messages to their types in arrival order, for tests where order matters
    // more than content.
    [[nodiscard]] QStringList types() const
    {
        QStringList list;
        for (const Json &message : messages) {
            list.append(lumo::signalingMessageType(message));
        }
        return list;
    }

    // Counts from the start of the recording, so a message that has already arrived satisfies it
    // at once. Otherwise the event loop runs for up to 5 seconds; without that no frame could be
    // delivered.
    [[nodiscard]] bool waitFor(const QString &type, int count = 1) const
    {
        return QTest::qWaitFor([&] { return types().count(type) >= count; }, 5000);
    }
};

const QString kHost = QStringLiteral("host");
const QString kViewer = QStringLiteral("viewer");

} // namespace

class TestSignalingChannel final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the tests and `cleanupTestCase` once after them, while `init`
    // runs before each test and again before each data row.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void relaysBothWaysWithoutAccessToken();
    void badFramesReachNoHandler_data();
    void badFramesReachNoHandler();
    void handlerErrorDropsOnlyThatFrame();
    void handlerMayDestroyTheChannel();
    void sendingWhileClosedWritesNothing();
    void connectingTwiceClosesTheFirstSocket();
    void newConnectAbandonsPendingOne();
    void connectFailureReportsAndThrows_data();
    void connectFailureReportsAndThrows();
    void otherSideLeavingIsReported_data();
    void otherSideLeavingIsReported();
    void lateViewerGetsHostsCurrentOffer();
    void serverClosingEndsStreamQuietly();
    void onlyAnUnaskedCloseIsReportedLost_data();
    void onlyAnUnaskedCloseIsReportedLost();
    void destroyingDuringConnectEndsTheConnect();
    void ownerActingBeforeTheConnectResumes_data();
    void ownerActingBeforeTheConnectResumes();

private:
    [[nodiscard]] QString backendUrl() const { return m_backend.server.baseUrl(); }
    // Usable once `initTestCase` has made the server listen, because its port is chosen there.
    [[nodiscard]] QString silentUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_silentServer.serverPort());
    }

    lumo::test::BackendFixture m_backend;
    // Replaced by `init`, so its id and code are not known yet when a `_data` slot builds its
    // rows.
    lumo::test::DevServer::RemoteSession m_session;
    // Accepts connections and never answers: the black-holed server.
    QTcpServer m_silentServer;
};

void TestSignalingChannel::initTestCase()
{
    // Installed first, so that messages logged during startup already pass through it.
    g_previousHandler = qInstallMessageHandler(&capturingHandler);
    QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString()));
    // Port 0 lets the system choose a free one, which keeps parallel runs from colliding.
    QVERIFY(m_silentServer.listen(QHostAddress::LocalHost, 0));
}

void TestSignalingChannel::init()
{
    // The reset has to come before the new session is created, and the log is cleared last so that
    // lines caused by dropping old connections do not reach the next test.
    m_backend.reset();
    m_session = m_backend.server.createRemoteSession();
    signalingLog().clear();
}

void TestSignalingChannel::cleanupTestCase()
{
    // The capturing handler is taken out again before the process shuts down.
    qInstallMessageHandler(g_previousHandler);
}

void TestSignalingChannel::relaysBothWaysWithoutAccessToken()
{
    // The user has to be logged in for the header check below to mean anything: without a stored
    // token there would be nothing to leak.
    await(m_backend.config.token->saveAccountSession(QStringLiteral("secret-access-token")));
    QVERIFY(m_backend.config.token->isLoggedIn());

    Side host(backendUrl());
    Side viewer(backendUrl());
    // The host connects first, and the expected order of roles at the end of this test depends on
    // it.
    await(host.connect(m_session.sessionId, kHost));
    await(viewer.connect(m_session.sessionId, kViewer));

    const Json request = lumo::ConnectRequestMessage{.code = m_session.code}.toJson();
    viewer.channel->sendSignal(request);
    QVERIFY(host.waitFor(QStringLiteral("connect-request")));
    // The relay names the request so that the host's decision finds its connection.
    QCOMPARE(host.messages.size(), 1);
    Json stamped = host.messages.first();
    // The default is an empty text, so a missing id and an empty one both fail. The id is then
    // removed, because its value is not predictable and the rest has to equal what was sent.
    QVERIFY(stamped.value("requestId", std::string()) != std::string());
    stamped.erase("requestId");
    QCOMPARE(stamped, request);

    const Json decision = lumo::ConnectDecisionMessage{.approved = true}.toJson();
    host.channel->sendSignal(decision);
    QVERIFY(viewer.waitFor(QStringLiteral("connect-decision")));
    // In this direction the relay adds nothing, so the whole message is compared.
    QCOMPARE(viewer.messages, QList<Json>{decision});
    QVERIFY(host.errors.isEmpty());
    QVERIFY(viewer.errors.isEmpty());

    const QString hostUrl = QStringLiteral("ws://127.0.0.1:%1/ws/remote/%2?role=host")
                                .arg(m_backend.server.port())
                                .arg(m_session.sessionId);
    // A copy, so that lines logged later cannot change what is being checked.
    const QStringList log = signalingLog();
    QVERIFY2(log.contains(QStringLiteral("[SignalingChannel] Connecting to ") + hostUrl), qPrintable(log.join('\n')));
    QVERIFY(log.contains(QStringLiteral("[SignalingChannel] WebSocket connected (host)")));
    QVERIFY(log.contains(QStringLiteral("[SignalingChannel] WebSocket connected (viewer)")));
    QVERIFY(log.contains(QStringLiteral("[SignalingChannel] Sending: type=connect-request")));
    QVERIFY(log.contains(QStringLiteral("[SignalingChannel] Received: type=connect-decision")));

    const auto upgrades = m_backend.server.requests(QStringLiteral("/ws/remote/") + m_session.sessionId);
    QCOMPARE(upgrades.size(), 2);
    QStringList roles;
    for (const auto &upgrade : upgrades) {
        // Looks at the upgrade requests as the server received them, not at what the channel says
        // it sent.
        QVERIFY2(!upgrade.headers.contains("authorization"), "the access token must stay off the signaling socket");
        QVERIFY(!upgrade.headers.contains("sec-websocket-protocol"));
        roles.append(upgrade.query);
    }
    // Two upgrades in connect order, with the role as the entire query: no other parameter, and so
    // no token, travels in the address.
    QCOMPARE(roles, (QStringList{QStringLiteral("role=host"), QStringLiteral("role=viewer")}));
}

void TestSignalingChannel::badFramesReachNoHandler_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("isBinary");
    QTest::addColumn<bool>("reachesHandler");
    QTest::addColumn<QString>("logLine"); // a prefix; empty: the frame logs nothing

    // The content would be a sound offer, so the binary frame type alone is the reason it is
    // dropped, and without a log line.
    QTest::newRow("binary frame holding an object")
        << QByteArray(R"({"type":"offer","sdp":"x"})") << true << false << QString();
    // This and the next two rows are valid JSON but not objects. They are dropped silently, unlike
    // text that does not parse.
    QTest::newRow("list") << QByteArray(R"([{"type":"offer"}])") << false << false << QString();
    QTest::newRow("bare text value") << QByteArray(R"("offer")") << false << false << QString();
    QTest::newRow("number") << QByteArray("42") << false << false << QString();
    // The object is cut off after the comma. Only the start of the log line is given, as the rest
    // is the parser's own wording.
    QTest::newRow("invalid JSON") << QByteArray(R"({"type":"offer",)") << false << false
                                  << "[SignalingChannel] JSON parse error: ";
    // Sound JSON, but a `type` that is not text is treated like a parse error and does not reach
    // the handler.
    QTest::newRow("numeric type") << QByteArray(R"({"type":5})") << false << false
                                  << "[SignalingChannel] JSON parse error: \"type\" is not text";
    QTest::newRow("null type") << QByteArray(R"({"type":null})") << false << false
                               << "[SignalingChannel] JSON parse error: \"type\" is not text";
    // Nesting this deep has to end as one ordinary parse error, with the connection still alive to
    // receive the marker that follows.
    QTest::newRow("object nested 20,000 deep before another key")
        << lumo::test::deepConnectRequest(20000) << false << false << "[SignalingChannel] JSON parse error: ";
    QTest::newRow("array nested 100,000 deep before another key")
        << lumo::test::deepConnectRequest(100000, lumo::test::Nesting::arrays) << false << false
        << "[SignalingChannel] JSON parse error: ";
    // A missing `type` is accepted where a null one is refused; the log then shows it as null.
    QTest::newRow("object without type is delivered")
        << QByteArray(R"({"sdp":"x"})") << false << true << "[SignalingChannel] Received: type=null";
}

void TestSignalingChannel::badFramesReachNoHandler()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, isBinary);
    QFETCH(bool, reachesHandler);
    QFETCH(QString, logLine);

    Side viewer(backendUrl());
    await(viewer.connect(m_session.sessionId, kViewer));
    // Drops the lines of the connect itself, so that what remains at the end comes from the two
    // frames.
    signalingLog().clear();

    m_backend.server.sendSignalingFrame(m_session.sessionId, kViewer, frame, isBinary);
    // Frames arrive in order: once the marker is in, the frame before it has been handled.
    m_backend.server.sendSignalingFrame(m_session.sessionId, kViewer, R"({"type":"marker"})");
    QVERIFY(viewer.waitFor(QStringLiteral("marker")));

    QList<Json> expected;
    if (reachesHandler) {
        // Parsed from the same bytes that were sent, so the delivered message has to be complete
        // and unchanged.
        expected.append(Json::parse(frame.toStdString()));
    }
    expected.append(Json{{"type", "marker"}});
    QCOMPARE(viewer.messages, expected);
    QVERIFY(viewer.errors.isEmpty());

    QStringList lines = signalingLog();
    // The marker logs a line of its own. With it removed, either nothing or exactly the one
    // expected line may be left.
    lines.removeAll(QStringLiteral("[SignalingChannel] Received: type=marker"));
    if (logLine.isEmpty()) {
        QCOMPARE(lines, QStringList());
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(logLine), qPrintable(lines.first()));
    }
}

void TestSignalingChannel::handlerErrorDropsOnlyThatFrame()
{
    QList<Json> handled;
    SignalingChannel channel(backendUrl());
    await(channel.connectSignaling(
        m_session.sessionId, kViewer,
        [&handled](const Json &message) {
            // The throw comes before the append, so a frame that fails is missing from `handled`
            // altogether.
            if (lumo::signalingMessageType(message) == QLatin1String("boom")) {
                throw std::runtime_error("handler exploded");
            }
            handled.append(message);
        },
        [](const QString &) {}));

    m_backend.server.sendSignalingFrame(m_session.sessionId, kViewer, R"({"type":"boom"})");
    m_backend.server.sendSignalingFrame(m_session.sessionId, kViewer, R"({"type":"after"})");
    QVERIFY(QTest::qWaitFor([&] { return !handled.isEmpty(); }, 5000));

    // The second frame arrives although the first one made the handler throw: the exception ends
    // neither the connection nor the reading.
    QCOMPARE(handled, (QList<Json>{Json{{"type", "after"}}}));
    // An exception from the handler is logged under the same prefix as broken JSON, followed by
    // its `what()` text.
    QCOMPARE(logLinesStartingWith(QStringLiteral("[SignalingChannel] JSON parse error")),
             QStringList{QStringLiteral("[SignalingChannel] JSON parse error: handler exploded")});
}

void TestSignalingChannel::handlerMayDestroyTheChannel()
{
    // A plain pointer instead of a `Side`, because the message handler itself has to be able to
    // destroy the channel.
    auto channel = std::make_unique<SignalingChannel>(backendUrl());
    int calls = 0;
    await(channel->connectSignaling(
        m_session.sessionId, kViewer,
        [&](const Json &) {
            // Counted before the reset, so that nothing captured by this handler is needed once
            // the channel is gone.
            ++calls;
            channel.reset();
        },
        [&](const QString &) { ++calls; }));

    m_backend.server.sendSignalingFrame(m_session.sessionId, kViewer, R"({"type":"host-left"})");
    // The channel disappears while it is delivering a message, so its code after the handler call
    // must not touch its own members any more.
    QVERIFY(QTest::qWaitFor([&] { return channel == nullptr; }, 5000));
    // The server sees the socket go; nothing is called again.
    QVERIFY(QTest::qWaitFor(
        [&] { return m_backend.server.remoteSessionState(m_session.sessionId).value("viewer", true) == false; }, 5000));
    // One call in total: the delivered message. The error callback shares the counter, so a report
    // about the vanished socket would show as 2.
    QCOMPARE(calls, 1);
}

void TestSignalingChannel::sendingWhileClosedWritesNothing()
{
    Side viewer(backendUrl());
    await(viewer.connect(m_session.sessionId, kViewer));

    Side host(backendUrl());
    // The channel has not been connected yet. The next line shows that the attempt is still
    // logged, so a "Sending" line alone does not prove that anything went out.
    host.channel->sendSignal(lumo::OfferMessage{.sdp = QStringLiteral("before-connect")}.toJson());
    QVERIFY(signalingLog().contains(QStringLiteral("[SignalingChannel] Sending: type=offer")));

    await(host.connect(m_session.sessionId, kHost));
    host.channel->sendSignal(Json{{"type", "first"}});
    // Had the offer been queued before the connect, it would have reached the viewer ahead of this
    // message and would appear in the list checked at the end.
    QVERIFY(viewer.waitFor(QStringLiteral("first")));

    await(host.channel->closeSignaling());
    // Sent after the close, and again expected to vanish without an error or an exception.
    host.channel->sendSignal(lumo::OfferMessage{.sdp = QStringLiteral("after-close")}.toJson());
    await(host.channel->closeSignaling()); // a second close is harmless

    // A later connection's marker proves nothing was queued or sent in between.
    Side otherHost(backendUrl());
    await(otherHost.connect(m_session.sessionId, kHost));
    otherHost.channel->sendSignal(Json{{"type", "marker"}});
    QVERIFY(viewer.waitFor(QStringLiteral("marker")));
    // The middle entry comes from the host's own close. An offer anywhere in this list would mean
    // that one of the two closed sends got through.
    QCOMPARE(viewer.types(),
             (QStringList{QStringLiteral("first"), QStringLiteral("peer-disconnected"), QStringLiteral("marker")}));
}

void TestSignalingChannel::connectingTwiceClosesTheFirstSocket()
{
    Side viewer(backendUrl());
    await(viewer.connect(m_session.sessionId, kViewer));

    // One list per connect, to tell which of the two handlers a message reaches.
    QList<Json> firstHeard;
    QList<Json> secondHeard;
    SignalingChannel host(backendUrl());
    await(host.connectSignaling(
        m_session.sessionId, kHost, [&](const Json &m) { firstHeard.append(m); }, [](const QString &) {}));
    await(host.connectSignaling(
        m_session.sessionId, kHost, [&](const Json &m) { secondHeard.append(m); }, [](const QString &) {}));

    // Had the second socket opened first, the server would have replaced the first one silently;
    // the viewer hears of the host leaving only because the first socket closed before.
    QVERIFY(viewer.waitFor(QStringLiteral("peer-disconnected")));
    QCOMPARE(viewer.messages.first(), (Json{{"type", "peer-disconnected"}, {"role", "host"}}));

    // Traffic in both directions proves that the channel works on the second socket, and the empty
    // first list proves that the old handler has been let go.
    viewer.channel->sendSignal(Json{{"type", "ping"}});
    QVERIFY(QTest::qWaitFor([&] { return !secondHeard.isEmpty(); }, 5000));
    QCOMPARE(secondHeard, (QList<Json>{Json{{"type", "ping"}}}));
    QVERIFY(firstHeard.isEmpty());
    host.sendSignal(Json{{"type", "pong"}});
    QVERIFY(viewer.waitFor(QStringLiteral("pong")));
}

void TestSignalingChannel::newConnectAbandonsPendingOne()
{
    // Starts with the server that never answers. The preferences are handed over so that a stored
    // address can redirect the second connect.
    Side host(silentUrl(), m_backend.config.preferences);
    host.channel->setConnectTimeout(std::chrono::milliseconds(500));
    // Kept without awaiting. A QCoro task starts running when it is called, so the attempt goes on
    // while the test does other things.
    QCoro::Task<> stuck = host.connect(m_session.sessionId, kHost);
    // Waits until the TCP connection exists, so the attempt is pending in its handshake when the
    // next connect replaces it.
    QVERIFY(QTest::qWaitFor([this] { return m_silentServer.hasPendingConnections(); }, 5000));

    await(storeBaseUrl(*m_backend.config.preferences, backendUrl()));
    Side viewer(backendUrl());
    await(viewer.connect(m_session.sessionId, kViewer));
    // The same channel connects again, now to the real backend, while its first attempt is still
    // open.
    await(host.connect(m_session.sessionId, kHost));

    // The abandoned connect ends at once, without blaming the connection the owner now has.
    QVERIFY_THROWS_EXCEPTION(SignalingError, await(std::move(stuck)));
    // The attempt was given 500 ms. Waiting 700 ms lets a timer left behind fire, which would then
    // show as an error or a broken connection.
    QTest::qWait(700); // past the abandoned connect's time-out
    QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join(QLatin1Char('\n'))));
    host.channel->sendSignal(Json{{"type", "still-open"}});
    QVERIFY(viewer.waitFor(QStringLiteral("still-open")));
    // The silent server lives as long as the test class, so the sockets it has accepted are taken
    // out of its queue and deleted here.
    while (m_silentServer.hasPendingConnections()) {
        delete m_silentServer.nextPendingConnection();
    }
}

void TestSignalingChannel::connectFailureReportsAndThrows_data()
{
    QTest::addColumn<QString>("target"); // "backend", "closed port" or "silent server"
    QTest::addColumn<QString>("sessionId"); // "*" stands for the fixture's real session
    QTest::addColumn<QString>("errorPart");
    QTest::addColumn<bool>("isUpgradeSent");

    QTest::newRow("nothing listens") << "closed port"
                                     << "*"
                                     << "" << false;
    // The refusal comes from the server, so the upgrade request does go out and is counted once.
    QTest::newRow("unknown session is refused") << "backend"
                                                << "no-such-session"
                                                << "" << true;
    // Put into the address unchecked, this id would lead to another path on the server, and the
    // one in the next row would add a query of its own. Both have to fail before any request is
    // made.
    QTest::newRow("id with a slash is refused before sending") << "backend"
                                                               << "../api/x"
                                                               << "Invalid session id" << false;
    QTest::newRow("id with a query is refused before sending") << "backend"
                                                               << "x?role=host"
                                                               << "Invalid session id" << false;
    // The connect goes to the silent server, so the backend, whose requests are counted, sees no
    // upgrade.
    QTest::newRow("server that never answers times out") << "silent server"
                                                         << "*"
                                                         << "timed out" << false;
}

void TestSignalingChannel::connectFailureReportsAndThrows()
{
    QFETCH(QString, target);
    QFETCH(QString, sessionId);
    QFETCH(QString, errorPart);
    QFETCH(bool, isUpgradeSent);

    // The rows cannot hold the real id, because the table is built before `init` creates the
    // session for a row.
    if (sessionId == QLatin1String("*")) {
        sessionId = m_session.sessionId;
    }
    QString baseUrl = backendUrl();
    if (target == QLatin1String("closed port")) {
        const quint16 port = lumo::test::closedLoopbackPort();
        QVERIFY(port != 0);
        baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    } else if (target == QLatin1String("silent server")) {
        baseUrl = silentUrl();
    }

    // Preferences are given so that the address can be put right later without building a new
    // channel.
    Side host(baseUrl, m_backend.config.preferences);
    // Short, because the silent server's row has to wait it out in full.
    host.channel->setConnectTimeout(std::chrono::milliseconds(300));
    QString thrown;
    try {
        await(host.connect(sessionId, kHost));
    } catch (const SignalingError &error) {
        thrown = QString::fromUtf8(error.what());
    }
    // An empty text means that no `SignalingError` was caught, so the connect was wrongly taken as
    // successful.
    QVERIFY2(!thrown.isEmpty(), "connectSignaling must fail");
    QVERIFY2(thrown.contains(errorPart), qPrintable(thrown));
    // One failure is told three times with the same text: through the callback, the exception and
    // the log. The list comparison also rules out a second callback.
    QCOMPARE(host.errors, QStringList{thrown});
    QCOMPARE(logLinesStartingWith(QStringLiteral("[SignalingChannel] WebSocket connection failed: ")),
             QStringList{QStringLiteral("[SignalingChannel] WebSocket connection failed: ") + thrown});
    QVERIFY(logLinesStartingWith(QStringLiteral("[SignalingChannel] WebSocket connected")).isEmpty());

    // Counted before the channel connects again further down, as that success adds an upgrade of
    // its own. Other requests to the backend are passed over by their path.
    int upgrades = 0;
    for (const auto &request : m_backend.server.requests()) {
        upgrades += request.path.startsWith(QLatin1String("/ws/")) ? 1 : 0;
    }
    QCOMPARE(upgrades, isUpgradeSent ? 1 : 0);

    // A failed channel stays usable: sending is a no-op, and it connects once the target is right.
    host.channel->sendSignal(Json{{"type", "lost"}});
    // The stored address now overrides the one the channel was built with, so the same object
    // reaches the backend.
    await(storeBaseUrl(*m_backend.config.preferences, backendUrl()));
    await(host.connect(m_session.sessionId, kHost));
    // Still the one error from the failed connect: neither the send on a closed channel nor the
    // new connect added another.
    QCOMPARE(host.errors.size(), 1);
}

void TestSignalingChannel::otherSideLeavingIsReported_data()
{
    QTest::addColumn<QString>("leaver");
    QTest::addColumn<bool>("isDestroyed");

    // Both ways of leaving are tried for both roles: an orderly close, and destroying the channel
    // without closing it.
    QTest::newRow("viewer closes") << kViewer << false;
    QTest::newRow("host closes") << kHost << false;
    QTest::newRow("viewer's channel destroyed") << kViewer << true;
    QTest::newRow("host's channel destroyed") << kHost << true;
}

void TestSignalingChannel::otherSideLeavingIsReported()
{
    QFETCH(QString, leaver);
    QFETCH(bool, isDestroyed);

    Side host(backendUrl());
    Side viewer(backendUrl());
    await(host.connect(m_session.sessionId, kHost));
    await(viewer.connect(m_session.sessionId, kViewer));
    // Only the viewer the host admitted is reported when it leaves.
    viewer.channel->sendSignal(lumo::ConnectRequestMessage{.code = m_session.code}.toJson());
    // Waiting here keeps the order right: the host's decision needs a request to answer.
    QVERIFY(host.waitFor(QStringLiteral("connect-request")));
    host.channel->sendSignal(lumo::ConnectDecisionMessage{.approved = true}.toJson());
    QVERIFY(viewer.waitFor(QStringLiteral("connect-decision")));

    // The references give the two roles a part in this row, so that the steps below are written
    // once for host and viewer.
    Side &leaving = leaver == kHost ? host : viewer;
    Side &staying = leaver == kHost ? viewer : host;
    // Remembered before leaving, because both sides have already heard messages from the admission
    // above.
    const int leavingHeard = static_cast<int>(leaving.messages.size());
    if (isDestroyed) {
        leaving.channel.reset();
    } else {
        await(leaving.channel->closeSignaling());
    }

    QVERIFY(staying.waitFor(QStringLiteral("peer-disconnected")));
    // The role in the message names the side that left, not the one receiving it.
    QCOMPARE(staying.messages.last(), (Json{{"type", "peer-disconnected"}, {"role", leaver.toStdString()}}));
    QCOMPARE(lumo::PeerDisconnectedMessage::fromJson(staying.messages.last()).role, leaver);
    // The side that leaves hears nothing more, neither its own departure nor an error.
    QCOMPARE(leaving.messages.size(), leavingHeard);
    QVERIFY(leaving.errors.isEmpty());
}

void TestSignalingChannel::lateViewerGetsHostsCurrentOffer()
{
    Side host(backendUrl());
    await(host.connect(m_session.sessionId, kHost));
    // Builds a host candidate. An empty `mid` or `index` stands for a candidate without that value
    // and appears as null in the snapshot.
    const auto ice = [](const char *text, std::optional<QString> mid, std::optional<int> index) {
        return lumo::IceMessage{.candidate = {QString::fromLatin1(text), std::move(mid), index},
                                .sender = lumo::IceSender::host}
            .toJson();
    };
    host.channel->sendSignal(lumo::OfferMessage{.sdp = QStringLiteral("offer-1")}.toJson());
    host.channel->sendSignal(ice("old-candidate", QStringLiteral("0"), 0));
    // A new offer makes the earlier candidates useless, so `old-candidate` has to be missing from
    // the snapshot.
    host.channel->sendSignal(lumo::OfferMessage{.sdp = QStringLiteral("offer-2")}.toJson());
    host.channel->sendSignal(ice("candidate-a", QStringLiteral("0"), 0));
    host.channel->sendSignal(ice("candidate-b", std::nullopt, std::nullopt));
    // The server's candidate count runs 1, 0, 1, 2: the second offer clears the first candidate
    // before the two new ones arrive. So 2 is reached only when the last message is in, and the
    // viewer cannot join too early.
    QVERIFY(QTest::qWaitFor(
        [&] { return m_backend.server.remoteSessionState(m_session.sessionId).value("hostIce", 0) == 2; }, 5000));

    Side viewer(backendUrl());
    await(viewer.connect(m_session.sessionId, kViewer));
    QVERIFY(viewer.waitFor(QStringLiteral("snapshot")));
    // The latest offer with its two candidates in the order sent; absent values are explicit
    // nulls, not missing keys.
    const Json expected = Json::parse(R"({"type":"snapshot","offer":"offer-2","hostIce":[
        {"candidate":"candidate-a","sdpMid":"0","sdpMLineIndex":0},
        {"candidate":"candidate-b","sdpMid":null,"sdpMLineIndex":null}]})");
    QCOMPARE(viewer.messages.first(), expected);

    // The host's later messages are relayed as they are; the snapshot comes once, on joining.
    viewer.channel->sendSignal(lumo::ConnectRequestMessage{.code = m_session.code}.toJson());
    QVERIFY(host.waitFor(QStringLiteral("connect-request")));
    host.channel->sendSignal(lumo::ConnectDecisionMessage{.approved = true}.toJson());
    QVERIFY(viewer.waitFor(QStringLiteral("connect-decision")));
    // The exact list shows that neither the offers nor the candidates were sent again one by one
    // after the snapshot.
    QCOMPARE(viewer.types(), (QStringList{QStringLiteral("snapshot"), QStringLiteral("connect-decision")}));
}

void TestSignalingChannel::serverClosingEndsStreamQuietly()
{
    Side viewer(backendUrl());
    await(viewer.connect(m_session.sessionId, kViewer));
    // Removes the connect lines, so the log holds what the server's close causes.
    signalingLog().clear();

    m_backend.server.reset(); // drops every signaling connection
    QVERIFY(QTest::qWaitFor([] { return signalingLog().contains(QStringLiteral("[SignalingChannel] Stream closed")); },
                            5000));
    // Callbacks may come after the log line; a short wait gives them the chance to show up before
    // the lists are checked.
    QTest::qWait(50);
    QVERIFY(viewer.errors.isEmpty());
    QVERIFY(viewer.messages.isEmpty());
    // The socket has gone, but the object has not: sending has to be harmless here too.
    viewer.channel->sendSignal(Json{{"type", "into-the-void"}});
}

void TestSignalingChannel::onlyAnUnaskedCloseIsReportedLost_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("isLost");
    // The first two rows end the connection without the owner's wish and have to emit
    // `connectionLost`; in the last two the owner ends it, and the signal has to stay away.
    QTest::newRow("the server cuts the connection") << "cut" << true;
    QTest::newRow("a frame over the size limit") << "oversized" << true;
    QTest::newRow("the owner closes it") << "close" << false;
    QTest::newRow("the owner connects again") << "reconnect" << false;
}

void TestSignalingChannel::onlyAnUnaskedCloseIsReportedLost()
{
    QFETCH(QString, how);
    QFETCH(bool, isLost);
    Side host(backendUrl());
    await(host.connect(m_session.sessionId, kHost));
    // Attached after connecting, so that it records what happens to the established connection.
    QSignalSpy lost(host.channel.get(), &SignalingChannel::connectionLost);
    if (how == QLatin1String("cut")) {
        m_backend.server.dropSignaling(m_session.sessionId, kHost);
    } else if (how == QLatin1String("oversized")) {
        // 1100 * 1024 = 1126400 filler bytes, a little over 1 MiB, inside an otherwise sound
        // message, so size is the only reason to end the connection.
        const QByteArray frame = R"({"type":"noise","bulk":")" + QByteArray(1100 * 1024, 'x') + R"("})";
        m_backend.server.sendSignalingFrame(m_session.sessionId, kHost, frame);
    } else if (how == QLatin1String("close")) {
        await(host.channel->closeSignaling());
    } else {
        // Connecting again closes the first socket, which must not be taken for a loss.
        await(host.connect(m_session.sessionId, kHost));
    }
    if (isLost) {
        QVERIFY(QTest::qWaitFor([&] { return !lost.isEmpty(); }, 10000));
        QVERIFY(!host.channel->isOpen());
    } else {
        // The absence of a signal cannot be waited for, so the event loop runs for a fixed time in
        // which a wrong one would arrive.
        QTest::qWait(200);
    }
    // Exactly one for a loss, so a socket error followed by a close must not be reported twice.
    QCOMPARE(lost.size(), isLost ? 1 : 0);
}

void TestSignalingChannel::destroyingDuringConnectEndsTheConnect()
{
    Side host(silentUrl());
    // The task is held outside the channel and has to remain valid after the channel is gone.
    QCoro::Task<> connecting = host.connect(m_session.sessionId, kHost);
    QVERIFY(QTest::qWaitFor([this] { return m_silentServer.hasPendingConnections(); }, 5000));
    host.channel.reset();

    // The waiting caller gets its answer as an exception instead of hanging for ever. The error
    // callback stays silent, since the owner destroyed the channel itself.
    QVERIFY_THROWS_EXCEPTION(SignalingError, await(std::move(connecting)));
    QVERIFY(host.errors.isEmpty());
    QVERIFY(host.messages.isEmpty());
    while (m_silentServer.hasPendingConnections()) {
        delete m_silentServer.nextPendingConnection();
    }
}

void TestSignalingChannel::ownerActingBeforeTheConnectResumes_data()
{
    QTest::addColumn<QString>("target"); // "backend" or "closed port"
    QTest::addColumn<bool>("isDestroyed"); // else closed

    // The outcome of the attempt, refused or opened, is combined with what the owner does next,
    // destroy or close. The four rows expect the same exception text.
    QTest::newRow("destroyed after the refusal") << "closed port" << true;
    QTest::newRow("closed after the refusal") << "closed port" << false;
    QTest::newRow("destroyed after opening") << "backend" << true;
    QTest::newRow("closed after opening") << "backend" << false;
}

// The attempt settles first and the connect resumes on a later event: an owner that drops or
// closes the channel in between must hear nothing, and the connect must not report success.
void TestSignalingChannel::ownerActingBeforeTheConnectResumes()
{
    QFETCH(QString, target);
    QFETCH(bool, isDestroyed);

    QString baseUrl = backendUrl();
    if (target == QLatin1String("closed port")) {
        const quint16 port = lumo::test::closedLoopbackPort();
        QVERIFY(port != 0);
        baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    }

    Side host(baseUrl);
    // Runs right before the connect's queued resume is delivered to its attempt object.
    struct BeforeResume final : QObject {
        std::function<void()> act;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Queued calls arrive as `MetaCall` events. The receiver is recognised by its class
            // name, so renaming that class means changing this text; otherwise the action never
            // runs and the check on `act` below fails.
            if (act && event->type() == QEvent::MetaCall &&
                qstrcmp(watched->metaObject()->className(), "lumo::detail::SignalingConnectAttempt") == 0) {
                // Empties `act` before calling it, so that the action runs once even if it causes
                // further events to be delivered.
                std::exchange(act, {})();
            }
            // Lets the event go on, so the filter adds the owner's action but does not swallow the
            // resume.
            return false;
        }
    } beforeResume;
    beforeResume.act = [&host, isDestroyed] {
        if (isDestroyed) {
            host.channel.reset();
        } else {
            // An event filter is an ordinary function and cannot await, so the close is started
            // here and left to finish by itself.
            lumo::spawn(host.channel->closeSignaling());
        }
    };
    // A filter on the application object sees events for other objects as well, which is needed
    // because the attempt object does not exist yet. It has to be in place before the connect
    // starts.
    QCoreApplication::instance()->installEventFilter(&beforeResume);
    QCoro::Task<> connecting = host.connect(m_session.sessionId, kHost);

    QString thrown;
    try {
        await(std::move(connecting));
    } catch (const SignalingError &error) {
        thrown = QString::fromUtf8(error.what());
    }
    // Taken out before the checks, so that it no longer takes part in event delivery once the
    // connect has ended.
    QCoreApplication::instance()->removeEventFilter(&beforeResume);

    // An empty `act` proves that the action ran at the intended moment; without this a row could
    // pass without having tested anything.
    QVERIFY2(!beforeResume.act, "the connect never resumed through its attempt");
    QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join(QLatin1Char('\n'))));
    // The owner's action outweighs the outcome of the attempt: a refused connection gives this
    // text instead of its refusal, and an opened one gives it instead of success.
    QCOMPARE(thrown, QStringLiteral("Signaling connection was closed before it was established"));
    QVERIFY(logLinesStartingWith(QStringLiteral("[SignalingChannel] WebSocket connection failed")).isEmpty());
    // Confirms which action was taken: the pointer is gone after destroying and still set after
    // closing.
    QCOMPARE(host.channel == nullptr, isDestroyed);
}

// Creates a `QCoreApplication` without a GUI, which gives the sockets, timers and queued calls
// above the event loop they depend on. The include below is needed because a class with `Q_OBJECT`
// is defined in this source file.
QTEST_GUILESS_MAIN(TestSignalingChannel)
#include "tst_signaling_channel.moc"
