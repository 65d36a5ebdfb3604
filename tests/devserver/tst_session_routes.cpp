/*
 * Checks the remote-session routes of the development server and the WebSocket relay that joins a
 * session's host to its viewers. Each test that needs a session creates its own; its code and
 * password feed the HTTP checks, and its id goes into the relay address built by signalingUrl.
 * RawPeer plays a host or viewer and stores incoming text frames in order. The relay tests show
 * that a frame was dropped by sending a later one on the same connection and checking what arrives
 * first, so they depend on WebSocket keeping the order within a connection.
 */
#include "support/dev_server.h"
#include "support/nested_json.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>

using lumo::test::DevServer;
using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(Json)

namespace {

const QMap<QByteArray, QByteArray> kJsonHeaders{{"Content-Type", "application/json"}};

QByteArray bytes(const Json &value)
{
    return QByteArray::fromStdString(value.dump());
}

// Reads a text field without throwing: a missing key, a value of another type or a JSON value that
// isn't an object gives an empty string. Callers must therefore check for empty when the field is
// required.
QString text(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A raw client of the relay; remembers every text frame it receives.
struct RawPeer {
    std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
    QStringList frames;

    // Returns true only if the handshake succeeded, and stops waiting at the first of the two
    // signals. Call it once for each peer, since a second call would connect the handler again and
    // store every frame twice.
    bool open(const QUrl &url)
    {
        // Connected before open so that no early frame is lost. The handler holds this, so a peer
        // must stay at the same address once it is open and must not be moved or copied into a
        // container.
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived,
                         [this](const QString &frame) { frames.append(frame); });
        QSignalSpy connected(socket.get(), &QWebSocket::connected);
        QSignalSpy disconnected(socket.get(), &QWebSocket::disconnected);
        socket->open(url);
        return QTest::qWaitFor([&] { return !connected.isEmpty() || !disconnected.isEmpty(); }, 5000) &&
               !connected.isEmpty();
    }
    // Counts from the start of the connection, not from the previous call. A test that has already
    // seen two frames passes 3 to wait for the next one, and a count already reached returns at
    // once.
    bool waitForFrames(int count) const
    {
        return QTest::qWaitFor([&] { return frames.size() >= count; }, 5000);
    }
};

} // namespace

class TestSessionRoutes final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.errorString())); }
    void init() { m_server.reset(); }

    void createdSessionsAreDistinct();
    void createRefusesBadBodies_data();
    void createRefusesBadBodies();
    void validateMatchesCodeAndPassword_data();
    void validateMatchesCodeAndPassword();
    void refreshReplacesCredentials();
    void iceConfigIsEmptyByDefault();
    void deviceLookupByCode_data();
    void deviceLookupByCode();

    void relayRefusesUnknownSessionsAndRoles_data();
    void relayRefusesUnknownSessionsAndRoles();
    void relayPassesJsonUnchangedAndDropsTheRest();
    void decisionsGoToTheConnectionTheyAnswer();
    void onlyTheAdmittedViewerLeavingIsReported_data();
    void onlyTheAdmittedViewerLeavingIsReported();
    void relayDropsDeepFramesAndKeepsServing_data();
    void relayDropsDeepFramesAndKeepsServing();

private:
    [[nodiscard]] QUrl signalingUrl(const QString &sessionId, const QString &role) const
    {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws/remote/%2?role=%3").arg(m_server.port()).arg(sessionId, role));
    }

    DevServer m_server;
};

void TestSessionRoutes::createdSessionsAreDistinct()
{
    // Both calls use the same host key on purpose: the key must not lead back to an existing
    // session.
    const auto first = m_server.createRemoteSession(QStringLiteral("same-host"));
    const auto second = m_server.createRemoteSession(QStringLiteral("same-host"));

    // The first digit is never 0, so codes run from 1000000 to 9999999. Other tests rely on this
    // when they use 0000000 as a code that no session can have.
    static const QRegularExpression sevenDigits(QStringLiteral("^[1-9][0-9]{6}$"));
    // These characters need no escaping in a URL, which lets signalingUrl and the refresh path
    // insert the id as it is.
    static const QRegularExpression plainToken(QStringLiteral("^[A-Za-z0-9._~-]{1,128}$"));
    for (const auto &session : {first, second}) {
        QVERIFY2(sevenDigits.match(session.code).hasMatch(), qPrintable(session.code));
        QVERIFY2(plainToken.match(session.sessionId).hasMatch(), qPrintable(session.sessionId));
        QVERIFY(!session.password.isEmpty());
    }
    QVERIFY(first.sessionId != second.sessionId);
    QVERIFY(first.code != second.code);
}

void TestSessionRoutes::createRefusesBadBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("no host key") << QByteArray("{}");
    QTest::newRow("numeric host key") << QByteArray(R"({"hostKey":5})");
    QTest::newRow("empty host key") << QByteArray(R"({"hostKey":""})");
    QTest::newRow("list") << QByteArray(R"(["k"])");
    // Form encoding instead of JSON, refused even though the request says application/json.
    QTest::newRow("not JSON") << QByteArray("hostKey=k");
}

void TestSessionRoutes::createRefusesBadBodies()
{
    QFETCH(QByteArray, body);
    QCOMPARE(m_server.send("POST", QStringLiteral("/api/remote/sessions"), body, kJsonHeaders).status, 400);
}

void TestSessionRoutes::validateMatchesCodeAndPassword_data()
{
    QTest::addColumn<QString>("code"); // "%code" is replaced by the session's code, grouped as typed
    QTest::addColumn<QString>("password"); // "%password" likewise
    QTest::addColumn<bool>("isValid");

    QTest::newRow("exact") << "%code"
                           << "%password" << true;
    // For the code 1234567 this becomes a tab, then 1 234 567 and a trailing space. All that
    // whitespace has to be ignored.
    QTest::newRow("grouped with spaces and tabs") << "\t%c1 %c234 %c567 "
                                                  << "%password" << true;
    QTest::newRow("wrong password") << "%code"
                                    << "nope" << false;
    // Unlike the code, the password is compared exactly, so a single leading space makes it wrong.
    QTest::newRow("password with a space is not trimmed") << "%code"
                                                          << " %password" << false;
    QTest::newRow("unknown code") << "0000000"
                                  << "%password" << false;
    QTest::newRow("empty code") << ""
                                << "%password" << false;
}

void TestSessionRoutes::validateMatchesCodeAndPassword()
{
    QFETCH(QString, code);
    QFETCH(QString, password);
    QFETCH(bool, isValid);

    const auto session = m_server.createRemoteSession();
    // The pieces are cut as one, three and three digits: 1234567 gives 1, 234 and 567. Rows
    // without a marker pass through unchanged.
    code.replace(QLatin1String("%code"), session.code)
        .replace(QLatin1String("%c1"), session.code.left(1))
        .replace(QLatin1String("%c234"), session.code.mid(1, 3))
        .replace(QLatin1String("%c567"), session.code.mid(4));
    password.replace(QLatin1String("%password"), session.password);

    const auto response =
        m_server.send("POST", QStringLiteral("/api/remote/sessions/validate"),
                      bytes(Json{{"code", code.toStdString()}, {"password", password.toStdString()}}), kJsonHeaders);
    // A wrong pair is a normal answer and not an error, so rows that expect false also need 200.
    QCOMPARE(response.status, 200);
    // Comparing the dumped texts also rules out extra fields. A refused pair must come with an
    // empty sessionId, not with the id of the session whose code matched.
    const Json expected{{"sessionId", isValid ? session.sessionId.toStdString() : std::string()}, {"valid", isValid}};
    QCOMPARE(QString::fromStdString(response.json().dump()), QString::fromStdString(expected.dump()));
}

void TestSessionRoutes::refreshReplacesCredentials()
{
    const auto session = m_server.createRemoteSession();
    const auto refreshed =
        m_server.send("POST", QStringLiteral("/api/remote/sessions/%1/refresh").arg(session.sessionId));
    QCOMPARE(refreshed.status, 200);
    const Json reply = refreshed.json();
    const QString code = text(reply, "code");
    const QString password = text(reply, "password");
    QCOMPARE(code.size(), 7);
    QVERIFY(!password.isEmpty());

    // Asks the server whether a pair is accepted. The default makes a reply without the valid
    // field count as a refusal.
    const auto validate = [this](const QString &c, const QString &p) {
        return m_server
            .send("POST", QStringLiteral("/api/remote/sessions/validate"),
                  bytes(Json{{"code", c.toStdString()}, {"password", p.toStdString()}}), kJsonHeaders)
            .json()
            .value("valid", false);
    };
    // The new pair is tried first, so the refusal of the old one below can't come from a session
    // that accepts nothing at all.
    QVERIFY(validate(code, password));
    // A refresh never hands out a code in use, its own included, so the old pair stops working.
    QVERIFY(code != session.code);
    QVERIFY(!validate(session.code, session.password));

    QCOMPARE(m_server.send("POST", QStringLiteral("/api/remote/sessions/unknown/refresh")).status, 404);
}

void TestSessionRoutes::iceConfigIsEmptyByDefault()
{
    const auto response = m_server.send("GET", QStringLiteral("/api/remote/ice-config"));
    QCOMPARE(response.status, 200);
    // Compares the exact bytes, so the list has to be present and empty rather than left out, and
    // no extra whitespace is allowed.
    QCOMPARE(QString::fromUtf8(response.body), QStringLiteral(R"({"iceServers":[]})"));
}

void TestSessionRoutes::deviceLookupByCode_data()
{
    QTest::addColumn<QString>("path"); // "%code" is the session's code
    QTest::addColumn<int>("status");

    QTest::newRow("plain code") << "/api/devices/%code" << 200;
    // %20 stays encoded until the server decodes it: for 1234567 the path ends in 1%20234%20567
    // and must find the same device as the plain code.
    QTest::newRow("code grouped with encoded spaces") << "/api/devices/%c1%20%c234%20%c567" << 200;
    QTest::newRow("unknown code") << "/api/devices/0000000" << 404;
}

void TestSessionRoutes::deviceLookupByCode()
{
    QFETCH(QString, path);
    QFETCH(int, status);

    const auto session = m_server.createRemoteSession();
    path.replace(QLatin1String("%code"), session.code)
        .replace(QLatin1String("%c1"), session.code.left(1))
        .replace(QLatin1String("%c234"), session.code.mid(1, 3))
        .replace(QLatin1String("%c567"), session.code.mid(4));
    const auto response = m_server.send("GET", path);
    QCOMPARE(response.status, status);
    // The device fields are checked for found codes only. The name and platform need to be text,
    // but their content is left open.
    if (status == 200) {
        const Json device = response.json();
        QCOMPARE(text(device, "deviceCode"), session.code);
        QVERIFY(device.contains("deviceName") && device["deviceName"].is_string());
        QVERIFY(device.contains("platform") && device["platform"].is_string());
    }
}

void TestSessionRoutes::relayRefusesUnknownSessionsAndRoles_data()
{
    QTest::addColumn<QString>("sessionId"); // "*" is a real session
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("isAccepted");

    QTest::newRow("host") << "*"
                          << "host" << true;
    QTest::newRow("viewer") << "*"
                            << "viewer" << true;
    QTest::newRow("unknown session") << "no-such-session"
                                     << "host" << false;
    QTest::newRow("unknown role") << "*"
                                  << "admin" << false;
    // The address still ends in role=, so this is a parameter that is present but empty.
    QTest::newRow("no role") << "*"
                             << "" << false;
}

void TestSessionRoutes::relayRefusesUnknownSessionsAndRoles()
{
    QFETCH(QString, sessionId);
    QFETCH(QString, role);
    QFETCH(bool, isAccepted);

    if (sessionId == QLatin1String("*")) {
        sessionId = m_server.createRemoteSession().sessionId;
    }
    RawPeer peer;
    // A refusal shows as a handshake that never completes, for which open returns false, so one
    // comparison covers both outcomes.
    QCOMPARE(peer.open(signalingUrl(sessionId, role)), isAccepted);
}

void TestSessionRoutes::relayPassesJsonUnchangedAndDropsTheRest()
{
    const auto session = m_server.createRemoteSession();
    RawPeer host;
    RawPeer viewer;
    QVERIFY(host.open(signalingUrl(session.sessionId, QStringLiteral("host"))));
    QVERIFY(viewer.open(signalingUrl(session.sessionId, QStringLiteral("viewer"))));

    // Well-formed JSON, but in a binary frame: the relay drops it for its frame type, not for its
    // content.
    host.socket->sendBinaryMessage(R"({"type":"binary"})");
    host.socket->sendTextMessage(QStringLiteral("not json"));
    // The uneven spacing is deliberate. A relay that parsed and wrote the JSON again would change
    // it and fail the comparison below.
    const QString spaced = QStringLiteral(R"({ "type" : "offer",  "sdp":"v=0" ,"extra":[1, 2]})");
    host.socket->sendTextMessage(spaced);
    host.socket->sendTextMessage(QStringLiteral("[1,2]"));
    QVERIFY(viewer.waitForFrames(2));
    // The host sent four frames in a fixed order, so finding exactly the last two here proves that
    // the binary frame and the text that isn't JSON were dropped. An array is enough; the relay
    // doesn't insist on objects.
    QCOMPARE(viewer.frames, (QStringList{spaced, QStringLiteral("[1,2]")}));

    // This viewer never asked to connect, and its answer still gets through: the restriction to
    // one viewer begins with an approval.
    viewer.socket->sendTextMessage(QStringLiteral(R"({"type":"answer","sdp":"a"})"));
    QVERIFY(host.waitForFrames(1));
    QCOMPARE(host.frames, QStringList{QStringLiteral(R"({"type":"answer","sdp":"a"})")});
}

void TestSessionRoutes::decisionsGoToTheConnectionTheyAnswer()
{
    const auto session = m_server.createRemoteSession();
    RawPeer host;
    RawPeer first;
    RawPeer second;
    QVERIFY(host.open(signalingUrl(session.sessionId, QStringLiteral("host"))));
    QVERIFY(first.open(signalingUrl(session.sessionId, QStringLiteral("viewer"))));
    QVERIFY(second.open(signalingUrl(session.sessionId, QStringLiteral("viewer"))));
    QSignalSpy firstClosed(first.socket.get(), &QWebSocket::disconnected);

    // The first asks and waits for its user's answer; the second asks meanwhile and is refused at
    // once, so the host's answers come in the other order. A viewer can't pick its own id.
    first.socket->sendTextMessage(QStringLiteral(R"({"type":"connect-request","code":"1","requestId":"9"})"));
    // Waits before the second viewer speaks, because frames from different connections have no
    // fixed order. This makes frame 0 the first viewer's request and frame 1 the second's.
    QVERIFY(host.waitForFrames(1));
    second.socket->sendTextMessage(QStringLiteral(R"({"type":"connect-request","code":"1"})"));
    QVERIFY(host.waitForFrames(2));
    const Json firstRequest = Json::parse(host.frames.at(0).toStdString());
    const Json secondRequest = Json::parse(host.frames.at(1).toStdString());
    QCOMPARE(text(firstRequest, "type"), QStringLiteral("connect-request"));
    QVERIFY(!text(firstRequest, "requestId").isEmpty());
    // The viewer sent 9 as its own id, and the relay must have replaced it. The ids have to differ
    // as well, since they alone tell the relay which connection a decision is for.
    QVERIFY(text(firstRequest, "requestId") != QLatin1String("9"));
    QVERIFY(text(firstRequest, "requestId") != text(secondRequest, "requestId"));

    const Json busy{{"type", "connect-decision"},
                    {"approved", false},
                    {"reason", "busy"},
                    {"requestId", text(secondRequest, "requestId").toStdString()}};
    // Answers the later request first. A relay that matched decisions to requests by order of
    // arrival would send this refusal to the first viewer.
    host.socket->sendTextMessage(QString::fromStdString(busy.dump()));
    QVERIFY(second.waitForFrames(1));
    QCOMPARE(text(Json::parse(second.frames.at(0).toStdString()), "reason"), QStringLiteral("busy"));
    const Json approval{
        {"type", "connect-decision"}, {"approved", true}, {"requestId", text(firstRequest, "requestId").toStdString()}};
    host.socket->sendTextMessage(QString::fromStdString(approval.dump()));
    QVERIFY(first.waitForFrames(1));
    QCOMPARE(Json::parse(first.frames.at(0).toStdString()).value("approved", false), true);

    // From now on the host speaks to the admitted viewer only, and only it answers for the viewer
    // side; the refused one may still ask.
    host.socket->sendTextMessage(QStringLiteral(R"({"type":"offer","sdp":"x"})"));
    QVERIFY(first.waitForFrames(2));
    second.socket->sendTextMessage(QStringLiteral(R"({"type":"answer","sdp":"forged"})"));
    first.socket->sendTextMessage(QStringLiteral(R"({"type":"answer","sdp":"real"})"));
    // The host already holds two requests, so the third frame is the first answer that got
    // through, and it must be the one from the admitted viewer.
    QVERIFY(host.waitForFrames(3));
    QCOMPARE(host.frames.at(2), QStringLiteral(R"({"type":"answer","sdp":"real"})"));
    // Still only the refusal: neither the approval nor the offer that followed went to this
    // viewer.
    QCOMPARE(second.frames.size(), 1);
    QVERIFY(firstClosed.isEmpty());
}

void TestSessionRoutes::onlyTheAdmittedViewerLeavingIsReported_data()
{
    QTest::addColumn<QString>("leaver"); // which viewer closes its connection
    QTest::addColumn<bool>("approvedAfterLeaving");
    QTest::addColumn<bool>("isReported");
    QTest::newRow("the admitted viewer") << "admitted" << false << true;
    QTest::newRow("a refused third party") << "refused" << false << false;
    QTest::newRow("a viewer that never asked") << "silent" << false << false;
    // The viewer is gone before the host approves it, so the host has to be told after the
    // approval; otherwise it would wait for a peer that can't answer.
    QTest::newRow("a viewer approved after it left") << "waiting" << true << true;
    // The host never accepted this viewer, so its leaving isn't reported even though its request
    // was still open.
    QTest::newRow("a viewer still waiting for the answer") << "waiting" << false << false;
}

void TestSessionRoutes::onlyTheAdmittedViewerLeavingIsReported()
{
    QFETCH(QString, leaver);
    QFETCH(bool, approvedAfterLeaving);
    QFETCH(bool, isReported);
    const auto session = m_server.createRemoteSession();
    RawPeer host;
    QVERIFY(host.open(signalingUrl(session.sessionId, QStringLiteral("host"))));
    // Answers a request by its id. If ask timed out, the request is a null value and the decision
    // goes out with an empty id, instead of value() throwing.
    const auto decide = [&](const Json &request, bool approved) {
        host.socket->sendTextMessage(QString::fromStdString(Json{
            {"type", "connect-decision"},
            {"approved", approved},
            {"requestId", request.is_object() ? request.value("requestId", "")
                                              : ""}}.dump()));
    };
    // Sends a request and waits for one more host frame than before, so the last frame is this
    // request as the relay passed it on, with the id to answer. Gives a null value after five
    // seconds without a frame.
    const auto ask = [&](RawPeer &viewer) {
        const int before = int(host.frames.size());
        viewer.socket->sendTextMessage(QStringLiteral(R"({"type":"connect-request","code":"1"})"));
        return host.waitForFrames(before + 1) ? Json::parse(host.frames.last().toStdString()) : Json();
    };

    // The elements of a std::map stay in place when others are added, which RawPeer needs because
    // its frame handler points back to it.
    std::map<QString, RawPeer> viewers;
    for (const QString &name :
         {QStringLiteral("admitted"), QStringLiteral("refused"), QStringLiteral("silent"), QStringLiteral("waiting")}) {
        QVERIFY(viewers[name].open(signalingUrl(session.sessionId, QStringLiteral("viewer"))));
    }
    const Json admitted = ask(viewers["admitted"]);
    decide(admitted, true);
    // Having the decision in hand shows that the relay has dealt with the approval before the next
    // viewer asks.
    QVERIFY(viewers["admitted"].waitForFrames(1));
    const Json refused = ask(viewers["refused"]);
    decide(refused, false);
    QVERIFY(viewers["refused"].waitForFrames(1));
    // This viewer asks only when it is the one to leave. In the other rows it is just connected
    // and has no open request.
    const Json waiting = leaver == QLatin1String("waiting") ? ask(viewers["waiting"]) : Json();

    // Set up before close so that the signal can't be missed. The wait also makes sure that the
    // connection has ended before a late approval is sent.
    QSignalSpy closed(viewers[leaver].socket.get(), &QWebSocket::disconnected);
    viewers[leaver].socket->close();
    QVERIFY(QTest::qWaitFor([&] { return !closed.isEmpty(); }, 5000));
    if (approvedAfterLeaving) {
        decide(waiting, true);
    }
    // A marker from the admitted viewer (or, when it left, the latest one) shows what came before it.
    RawPeer &speaker =
        leaver == QLatin1String("admitted") || approvedAfterLeaving ? viewers["silent"] : viewers["admitted"];
    // The marker travels on another connection than the one that closed, so nothing orders it
    // after the notice. The pause gives the relay time to notice the close first.
    QTest::qWait(100);
    speaker.socket->sendTextMessage(QStringLiteral(R"({"type":"marker"})"));
    // Reading the last frame is fine here because at least two requests have reached the host. The
    // marker closes the stretch that is searched below.
    QVERIFY(QTest::qWaitFor([&] { return host.frames.last().contains(QStringLiteral("marker")); }, 5000));
    const bool reported = std::any_of(host.frames.begin(), host.frames.end(), [](const QString &frame) {
        return frame.contains(QStringLiteral("peer-disconnected"));
    });
    QCOMPARE(reported, isReported);
}

void TestSessionRoutes::relayDropsDeepFramesAndKeepsServing_data()
{
    QTest::addColumn<bool>("fromHost");
    QTest::addColumn<QByteArray>("frame");

    using lumo::test::deepConnectRequest;
    QTest::newRow("viewer, objects 20,000 deep") << false << deepConnectRequest(20000);
    QTest::newRow("viewer, objects 100,000 deep") << false << deepConnectRequest(100000);
    // Arrays are tried as well as objects, and from the host's side, so both forms of nesting and
    // both directions of the relay are covered.
    QTest::newRow("host, arrays 100,000 deep") << true << deepConnectRequest(100000, lumo::test::Nesting::arrays);
}

void TestSessionRoutes::relayDropsDeepFramesAndKeepsServing()
{
    QFETCH(bool, fromHost);
    QFETCH(QByteArray, frame);

    const auto session = m_server.createRemoteSession();
    RawPeer host;
    RawPeer viewer;
    QVERIFY(host.open(signalingUrl(session.sessionId, QStringLiteral("host"))));
    QVERIFY(viewer.open(signalingUrl(session.sessionId, QStringLiteral("viewer"))));
    RawPeer &sender = fromHost ? host : viewer;
    RawPeer &receiver = fromHost ? viewer : host;
    // Taken as a baseline so that the checks below look only at what arrives after the deep frame
    // was sent.
    const int framesBefore = receiver.frames.size();

    sender.socket->sendTextMessage(QString::fromUtf8(frame));
    const QString marker = QStringLiteral(R"({"type":"marker"})");
    // Follows the deep frame on the same connection. Its arrival shows that the relay got past
    // that frame and kept the sender connected.
    sender.socket->sendTextMessage(marker);
    QVERIFY(receiver.waitForFrames(framesBefore + 1));
    // The marker has to be the only new frame, so the deep one was dropped and not just delayed.
    QCOMPARE(receiver.frames.mid(framesBefore), QStringList{marker});

    // The backend still serves this session and new ones.
    QVERIFY(m_server.isRunning());
    viewer.socket->sendTextMessage(QStringLiteral(R"({"type":"answer","sdp":"a"})"));
    // When the viewer was the sender, the host already holds the marker and the answer is its
    // second frame. When the host was the sender, it has received nothing yet and the answer is
    // its first.
    QVERIFY(host.waitForFrames(fromHost ? 1 : 2));
    const auto next = m_server.createRemoteSession();
    RawPeer nextHost;
    // A fresh session and a new relay connection show that the deep frame left no lasting effect
    // beyond the session it was sent in.
    QVERIFY(nextHost.open(signalingUrl(next.sessionId, QStringLiteral("host"))));
}

QTEST_GUILESS_MAIN(TestSessionRoutes)
#include "tst_session_routes.moc"
