#include "remote/session/rtc/peer_connection.h"
#include "remote/session/rtc/rtc_types.h"

#include "support/await.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace lumo::rtc;
using lumo::Json;

namespace {

QStringList g_logLines;

void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_logLines.append(message);
}

} // namespace

class TestRtcConfiguration final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mapsIceServers_data();
    void mapsIceServers();
    void engineTakesRelayTransport_data();
    void engineTakesRelayTransport();
    void credentialsNeverLogged();
    void clampsRealsBeforeConverting_data();
    void clampsRealsBeforeConverting();
    void scaledSizeIsEven_data();
    void scaledSizeIsEven();
};

void TestRtcConfiguration::mapsIceServers_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("stun");
    QTest::addColumn<QStringList>("turn");

    QTest::newRow("stun-text-url") << R"({"iceServers":[{"urls":"stun:stun.example.org:19302"}]})"
                                   << "stun://stun.example.org:19302" << QStringList{};
    QTest::newRow("stun-default-port") << R"({"iceServers":[{"urls":"stun:stun.example.org"}]})"
                                       << "stun://stun.example.org:3478" << QStringList{};
    QTest::newRow("turn-credentials-percent-encoded")
        << R"({"iceServers":[{"urls":["turn:relay.example.org:3478?transport=udp"],"username":"us:er@x","credential":"p@ss/w:rd% ?"}]})"
        << "" << QStringList{"turn://us%3Aer%40x:p%40ss%2Fw%3Ard%25%20%3F@relay.example.org:3478?transport=udp"};
    // The relay is reached only by the transport the URL names; without one, both are tried.
    QTest::newRow("turn-transport-tcp-kept")
        << R"({"iceServers":[{"urls":"turn:relay.example.org?transport=tcp","username":"u","credential":"c"}]})"
        << "" << QStringList{"turn://u:c@relay.example.org:3478?transport=tcp"};
    QTest::newRow("turn-transport-upper-case-and-other-keys")
        << R"({"iceServers":[{"urls":"turn:relay.example.org:1?foo=1&TRANSPORT=UDP","username":"u","credential":"c"}]})"
        << "" << QStringList{"turn://u:c@relay.example.org:1?transport=udp"};
    QTest::newRow("turn-unknown-transport-dropped")
        << R"({"iceServers":[{"urls":["turn:a.example:1?transport=sctp","turn:b.example:2"],"username":"u","credential":"c"}]})"
        << "" << QStringList{"turn://u:c@b.example:2"};
    QTest::newRow("turns-over-tcp-only")
        << R"({"iceServers":[{"urls":["turns:a.example:1?transport=tcp","turns:b.example:2?transport=udp"],"username":"u","credential":"c"}]})"
        << "" << QStringList{"turns://u:c@a.example:1"};
    QTest::newRow("turns-default-port")
        << R"({"iceServers":[{"urls":"turns:relay.example.org","username":"u","credential":"c"}]})"
        << "" << QStringList{"turns://u:c@relay.example.org:5349"};
    QTest::newRow("list-mixes-stun-and-turn")
        << R"({"iceServers":[{"urls":["stun:a.example:1","turn:b.example:2"],"username":"u","credential":"c"},{"urls":"stun:c.example:3"}]})"
        << "stun://a.example:1" << QStringList{"turn://u:c@b.example:2"};
    QTest::newRow("ipv6-host-kept-in-brackets") << R"({"iceServers":[{"urls":"stun:[::1]:3478"}]})"
                                                << "stun://[::1]:3478" << QStringList{};
    QTest::newRow("garbage-entries-skipped")
        << R"({"iceServers":[5,"stun:x",{"urls":42},{"urls":[1,null]},{"urls":"http://x.example"},{"urls":"stun:"},{"urls":"stun:h:99999"},{"urls":"stun:ok.example:5"}]})"
        << "stun://ok.example:5" << QStringList{};
    QTest::newRow("ice-servers-not-a-list") << R"({"iceServers":{"urls":"stun:x:1"}})"
                                            << "" << QStringList{};
    QTest::newRow("not-an-object") << R"([1,2])"
                                   << "" << QStringList{};
}

void TestRtcConfiguration::mapsIceServers()
{
    QFETCH(QString, config);
    QFETCH(QString, stun);
    QFETCH(QStringList, turn);
    const auto uris = RtcConfiguration::fromJson(Json::parse(config.toStdString())).toWebrtcbinUris();
    QCOMPARE(uris.stunServer, stun);
    QCOMPARE(uris.turnServers, turn);
}

void TestRtcConfiguration::engineTakesRelayTransport_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("udp") << "turn:127.0.0.1:9?transport=udp";
    QTest::newRow("tcp") << "turn:127.0.0.1:9?transport=tcp";
    QTest::newRow("either") << "turn:127.0.0.1:9";
    QTest::newRow("tls") << "turns:127.0.0.1:9?transport=tcp";
}

void TestRtcConfiguration::engineTakesRelayTransport()
{
    // The engine refuses a TURN URI whose query it does not know: the transport must reach it in the
    // one form it reads.
    QFETCH(QString, url);
    const auto config = RtcConfiguration::fromJson(Json::parse(
        QStringLiteral(R"({"iceServers":[{"urls":"%1","username":"u","credential":"c"}]})").arg(url).toStdString()));
    QCOMPARE(config.toWebrtcbinUris().turnServers.size(), 1);
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.*=true"));
    g_logLines.clear();
    const auto previous = qInstallMessageHandler(captureLog);
    {
        PeerConnection peer(config);
    }
    qInstallMessageHandler(previous);
    for (const auto &line : std::as_const(g_logLines)) {
        QVERIFY2(!line.contains(QStringLiteral("refused")), qPrintable(line));
    }
}

void TestRtcConfiguration::credentialsNeverLogged()
{
    const QString user = QStringLiteral("secret-user-7f3a");
    const QString credential = QStringLiteral("secret-pass-9c1e");
    const auto config = RtcConfiguration::fromJson(Json::parse(
        QStringLiteral(
            R"({"iceServers":[{"urls":["turn:127.0.0.1:9","turns:127.0.0.1:9","stun:127.0.0.1:9"],"username":"%1","credential":"%2"}]})")
            .arg(user, credential)
            .toStdString()));
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.*=true"));
    g_logLines.clear();
    const auto previous = qInstallMessageHandler(captureLog);
    QStringList errors;
    {
        PeerConnection peer(config);
        peer.createDataChannel(QStringLiteral("inputReliable"));
        try {
            lumo::test::await(peer.setRemoteDescription({QStringLiteral("answer"), QStringLiteral("v=0 broken")}));
        } catch (const RtcError &error) {
            errors.append(QString::fromUtf8(error.what()));
        }
        try {
            lumo::test::await(peer.addIceCandidate({QStringLiteral("candidate:x"), QStringLiteral("9"), 9}));
        } catch (const RtcError &error) {
            errors.append(QString::fromUtf8(error.what()));
        }
        const auto offer = lumo::test::await(peer.createOffer());
        lumo::test::await(peer.setLocalDescription(offer));
        QTest::qWait(500); // let gathering against the unreachable servers report what it reports
        peer.close();
    }
    qInstallMessageHandler(previous);
    QVERIFY(!errors.isEmpty());
    const QStringList everything = g_logLines + errors;
    for (const auto &line : everything) {
        QVERIFY2(!line.contains(user) && !line.contains(credential), qPrintable(line));
    }
}

void TestRtcConfiguration::clampsRealsBeforeConverting_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("huge") << 1e300 << qint64(100);
    QTest::newRow("negative-huge") << -1e300 << qint64(0);
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << qint64(7);
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << qint64(100);
    QTest::newRow("fraction-truncated") << 42.9 << qint64(42);
}

void TestRtcConfiguration::clampsRealsBeforeConverting()
{
    QFETCH(double, value);
    QFETCH(qint64, expected);
    QCOMPARE(clampToRange(value, 0, 100, 7), expected);
}

void TestRtcConfiguration::scaledSizeIsEven_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("1080p-by-2.5") << QSize(1920, 1080) << 2.5 << QSize(768, 432);
    QTest::newRow("odd-source") << QSize(1365, 767) << 1.0 << QSize(1364, 766);
    QTest::newRow("odd-after-scaling") << QSize(1366, 768) << 1.5 << QSize(910, 512);
    QTest::newRow("below-one-means-one") << QSize(640, 480) << 0.5 << QSize(640, 480);
    QTest::newRow("nan-means-one") << QSize(640, 480) << std::numeric_limits<double>::quiet_NaN() << QSize(640, 480);
    QTest::newRow("never-below-2x2") << QSize(3, 3) << 16.0 << QSize(2, 2);
}

void TestRtcConfiguration::scaledSizeIsEven()
{
    QFETCH(QSize, source);
    QFETCH(double, scale);
    QFETCH(QSize, expected);
    QCOMPARE(scaledEvenSize(source, scale), expected);
}

QTEST_MAIN(TestRtcConfiguration)
#include "tst_rtc_configuration.moc"
