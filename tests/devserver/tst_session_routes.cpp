#include "support/dev_server.h"
#include "support/nested_json.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWebSocket>

#include <nlohmann/json.hpp>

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

QString text(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A raw client of the relay; remembers every text frame it receives.
struct RawPeer {
    std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
    QStringList frames;

    bool open(const QUrl &url)
    {
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived,
                         [this](const QString &frame) { frames.append(frame); });
        QSignalSpy connected(socket.get(), &QWebSocket::connected);
        QSignalSpy disconnected(socket.get(), &QWebSocket::disconnected);
        socket->open(url);
        return QTest::qWaitFor([&] { return !connected.isEmpty() || !disconnected.isEmpty(); }, 5000) &&
               !connected.isEmpty();
    }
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
    void newerConnectionReplacesOlderSilently();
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
    const auto first = m_server.createRemoteSession(QStringLiteral("same-host"));
    const auto second = m_server.createRemoteSession(QStringLiteral("same-host"));

    static const QRegularExpression sevenDigits(QStringLiteral("^[1-9][0-9]{6}$"));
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
    QTest::newRow("grouped with spaces and tabs") << "\t%c1 %c234 %c567 "
                                                  << "%password" << true;
    QTest::newRow("wrong password") << "%code"
                                    << "nope" << false;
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
    code.replace(QLatin1String("%code"), session.code)
        .replace(QLatin1String("%c1"), session.code.left(1))
        .replace(QLatin1String("%c234"), session.code.mid(1, 3))
        .replace(QLatin1String("%c567"), session.code.mid(4));
    password.replace(QLatin1String("%password"), session.password);

    const auto response =
        m_server.send("POST", QStringLiteral("/api/remote/sessions/validate"),
                      bytes(Json{{"code", code.toStdString()}, {"password", password.toStdString()}}), kJsonHeaders);
    QCOMPARE(response.status, 200);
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

    const auto validate = [this](const QString &c, const QString &p) {
        return m_server
            .send("POST", QStringLiteral("/api/remote/sessions/validate"),
                  bytes(Json{{"code", c.toStdString()}, {"password", p.toStdString()}}), kJsonHeaders)
            .json()
            .value("valid", false);
    };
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
    QCOMPARE(QString::fromUtf8(response.body), QStringLiteral(R"({"iceServers":[]})"));
}

void TestSessionRoutes::deviceLookupByCode_data()
{
    QTest::addColumn<QString>("path"); // "%code" is the session's code
    QTest::addColumn<int>("status");

    QTest::newRow("plain code") << "/api/devices/%code" << 200;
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
    QCOMPARE(peer.open(signalingUrl(sessionId, role)), isAccepted);
}

void TestSessionRoutes::relayPassesJsonUnchangedAndDropsTheRest()
{
    const auto session = m_server.createRemoteSession();
    RawPeer host;
    RawPeer viewer;
    QVERIFY(host.open(signalingUrl(session.sessionId, QStringLiteral("host"))));
    QVERIFY(viewer.open(signalingUrl(session.sessionId, QStringLiteral("viewer"))));

    host.socket->sendBinaryMessage(R"({"type":"binary"})");
    host.socket->sendTextMessage(QStringLiteral("not json"));
    const QString spaced = QStringLiteral(R"({ "type" : "offer",  "sdp":"v=0" ,"extra":[1, 2]})");
    host.socket->sendTextMessage(spaced);
    host.socket->sendTextMessage(QStringLiteral("[1,2]"));
    QVERIFY(viewer.waitForFrames(2));
    QCOMPARE(viewer.frames, (QStringList{spaced, QStringLiteral("[1,2]")}));

    viewer.socket->sendTextMessage(QStringLiteral(R"({"type":"answer","sdp":"a"})"));
    QVERIFY(host.waitForFrames(1));
    QCOMPARE(host.frames, QStringList{QStringLiteral(R"({"type":"answer","sdp":"a"})")});
}

void TestSessionRoutes::newerConnectionReplacesOlderSilently()
{
    const auto session = m_server.createRemoteSession();
    RawPeer host;
    RawPeer oldViewer;
    QVERIFY(host.open(signalingUrl(session.sessionId, QStringLiteral("host"))));
    QVERIFY(oldViewer.open(signalingUrl(session.sessionId, QStringLiteral("viewer"))));
    QSignalSpy oldClosed(oldViewer.socket.get(), &QWebSocket::disconnected);

    RawPeer newViewer;
    QVERIFY(newViewer.open(signalingUrl(session.sessionId, QStringLiteral("viewer"))));
    QVERIFY(QTest::qWaitFor([&] { return !oldClosed.isEmpty(); }, 5000));

    host.socket->sendTextMessage(QStringLiteral(R"({"type":"offer","sdp":"x"})"));
    QVERIFY(newViewer.waitForFrames(1));
    // The viewer side never left, so the host is not told that it did.
    newViewer.socket->sendTextMessage(QStringLiteral(R"({"type":"marker"})"));
    QVERIFY(host.waitForFrames(1));
    QCOMPARE(host.frames, QStringList{QStringLiteral(R"({"type":"marker"})")});
    QVERIFY(oldViewer.frames.isEmpty());
}

void TestSessionRoutes::relayDropsDeepFramesAndKeepsServing_data()
{
    QTest::addColumn<bool>("fromHost");
    QTest::addColumn<QByteArray>("frame");

    using lumo::test::deepConnectRequest;
    QTest::newRow("viewer, objects 20,000 deep") << false << deepConnectRequest(20000);
    QTest::newRow("viewer, objects 100,000 deep") << false << deepConnectRequest(100000);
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
    const int framesBefore = receiver.frames.size();

    sender.socket->sendTextMessage(QString::fromUtf8(frame));
    const QString marker = QStringLiteral(R"({"type":"marker"})");
    sender.socket->sendTextMessage(marker);
    QVERIFY(receiver.waitForFrames(framesBefore + 1));
    QCOMPARE(receiver.frames.mid(framesBefore), QStringList{marker});

    // The backend still serves this session and new ones.
    QVERIFY(m_server.isRunning());
    viewer.socket->sendTextMessage(QStringLiteral(R"({"type":"answer","sdp":"a"})"));
    QVERIFY(host.waitForFrames(fromHost ? 1 : 2));
    const auto next = m_server.createRemoteSession();
    RawPeer nextHost;
    QVERIFY(nextHost.open(signalingUrl(next.sessionId, QStringLiteral("host"))));
}

QTEST_GUILESS_MAIN(TestSessionRoutes)
#include "tst_session_routes.moc"
