#include "remote/session/rtc/peer_connection.h"

#include "core/async.h"
#include "support/await.h"
#include "support/rtc_peer_pair.h"
#include "support/turn_server.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace lumo::rtc;
using lumo::test::await;
using lumo::test::TurnServer;

namespace {

// Set in a child run of this binary: it plays an application that quits with a relayed connection.
constexpr const char *kQuittingAppUrl = "LUMO_TEST_QUITTING_APP_TURN_URL";

// Both sides reach each other only through the relay.
RtcConfiguration relayOnly(const QString &url, const QString &password = QLatin1String(TurnServer::kPassword))
{
    RtcConfiguration configuration;
    configuration.iceServers.append(IceServer{{url}, QLatin1String(TurnServer::kUser), password});
    configuration.relayOnly = true;
    return configuration;
}

bool isConnected(IceConnectionState state)
{
    return state == IceConnectionState::connected || state == IceConnectionState::completed;
}

// Session ids of the relay's log lines that match `pattern` (its first group is the id).
QSet<QString> sessionsWith(const QStringList &log, const QString &pattern)
{
    const QRegularExpression expression(QStringLiteral("session (\\d+): ") + pattern);
    QSet<QString> sessions;
    for (const QString &line : log) {
        const auto match = expression.match(line);
        if (match.hasMatch()) {
            sessions.insert(match.captured(1));
        }
    }
    return sessions;
}

QSet<QString> allocated(const QStringList &log)
{
    return sessionsWith(log, QStringLiteral("new, realm="));
}

// The client deleted it (a refresh with lifetime 0); a TCP client that goes also ends its allocation.
QSet<QString> released(const QStringList &log)
{
    return sessionsWith(log, QStringLiteral("refreshed, .*lifetime=0$")) +
           sessionsWith(log, QStringLiteral("TCP socket closed remotely"));
}

// A host and a viewer connected through the relay with the reliable input channel.
std::unique_ptr<lumo::test::RtcPeerPair> connectedPair(const RtcConfiguration &configuration)
{
    auto pair = std::make_unique<lumo::test::RtcPeerPair>(configuration);
    pair->host->createDataChannel(QStringLiteral("inputReliable"));
    lumo::spawn(pair->negotiate());
    return pair;
}

// The child: connects, quits its event loop and lets its connections go afterwards, as the
// application's window does when the application ends.
int runQuittingApp(int argc, char **argv)
{
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    int code = 0;
    {
        const auto pair = connectedPair(relayOnly(qEnvironmentVariable(kQuittingAppUrl)));
        QObject::connect(pair->viewer.get(), &PeerConnection::iceConnectionStateChanged, app.get(),
                         [](IceConnectionState state) {
                             if (isConnected(state)) {
                                 QTimer::singleShot(300, QCoreApplication::instance(), &QCoreApplication::quit);
                             }
                         });
        QTimer::singleShot(20000, app.get(), [] { QCoreApplication::exit(2); });
        code = app->exec();
    }
    return code;
}

} // namespace

class TestTurnRelay final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void relayReachedOnlyByTheConfiguredTransport_data();
    void relayReachedOnlyByTheConfiguredTransport();
    void allocationsReleasedWhenTheLinkCloses_data();
    void allocationsReleasedWhenTheLinkCloses();
    void allocationsReleasedWhenTheAppQuits();
    void refusedRelayReportedFailedInTime();

private:
    std::unique_ptr<TurnServer> m_turn;
};

void TestTurnRelay::init()
{
    if (!TurnServer::installed()) {
        QSKIP("coturn's turnserver is not installed");
    }
    m_turn = std::make_unique<TurnServer>();
    QVERIFY2(m_turn->start(), qPrintable(m_turn->errorString()));
}

void TestTurnRelay::cleanup()
{
    m_turn.reset();
}

void TestTurnRelay::relayReachedOnlyByTheConfiguredTransport_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("udp") << "udp";
    QTest::newRow("tcp") << "tcp";
}

void TestTurnRelay::relayReachedOnlyByTheConfiguredTransport()
{
    QFETCH(QString, transport);
    const auto pair = connectedPair(relayOnly(m_turn->url(transport)));
    QTRY_VERIFY_WITH_TIMEOUT(isConnected(pair->viewer->iceConnectionState()), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(isConnected(pair->host->iceConnectionState()), 20000);
    const QStringList log = m_turn->log();
    const qsizetype allocations = allocated(log).size();
    const qsizetype tcpClients = log.filter(QStringLiteral("tcp or tls connected to:")).size();
    QVERIFY2(allocations >= 2, qPrintable(log.join(u'\n')));
    if (transport == u"tcp") {
        // Every allocation came over a TCP connection of its own.
        QVERIFY2(tcpClients >= allocations, qPrintable(log.join(u'\n')));
    } else {
        QVERIFY2(tcpClients == 0, qPrintable(log.join(u'\n')));
    }
}

void TestTurnRelay::allocationsReleasedWhenTheLinkCloses_data()
{
    QTest::addColumn<bool>("closeFirst");
    QTest::newRow("closed") << true;
    QTest::newRow("destroyed without close") << false;
}

void TestTurnRelay::allocationsReleasedWhenTheLinkCloses()
{
    QFETCH(bool, closeFirst);
    // Over UDP nothing but the deletion ends an allocation before its lifetime (600 s).
    auto pair = connectedPair(relayOnly(m_turn->url(QStringLiteral("udp"))));
    QTRY_VERIFY_WITH_TIMEOUT(isConnected(pair->viewer->iceConnectionState()), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(isConnected(pair->host->iceConnectionState()), 20000);
    const QSet<QString> sessions = allocated(m_turn->log());
    QVERIFY(sessions.size() >= 2);
    if (closeFirst) {
        pair->host->close();
        pair->viewer->close();
    }
    pair.reset();
    QTRY_VERIFY2_WITH_TIMEOUT(released(m_turn->log()).contains(sessions), qPrintable(m_turn->log().join(u'\n')), 10000);
}

void TestTurnRelay::allocationsReleasedWhenTheAppQuits()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kQuittingAppUrl), m_turn->url(QStringLiteral("udp")));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0); // it connected
    QTRY_VERIFY_WITH_TIMEOUT(allocated(m_turn->log()).size() >= 2, 5000);
    const QSet<QString> sessions = allocated(m_turn->log());
    QTRY_VERIFY2_WITH_TIMEOUT(released(m_turn->log()).contains(sessions), qPrintable(m_turn->log().join(u'\n')), 5000);
}

void TestTurnRelay::refusedRelayReportedFailedInTime()
{
    // The relay refuses the password, and nothing but the relay may be used: no candidate pair can
    // ever be checked. Both sides hear of the failure by the connect limit, not minutes later.
    lumo::test::RtcPeerPair pair(relayOnly(m_turn->url(), QStringLiteral("wrong-password")));
    pair.host->createDataChannel(QStringLiteral("inputReliable"));
    QList<IceConnectionState> viewerStates;
    connect(pair.viewer.get(), &PeerConnection::iceConnectionStateChanged, this,
            [&](IceConnectionState state) { viewerStates.append(state); });
    await(pair.negotiate());
    QTRY_VERIFY_WITH_TIMEOUT(viewerStates.contains(IceConnectionState::failed), 30000);
    QCOMPARE(pair.viewer->connectionState(), PeerConnectionState::failed);
    QTRY_COMPARE_WITH_TIMEOUT(pair.host->iceConnectionState(), IceConnectionState::failed, 5000);
    QVERIFY(!viewerStates.contains(IceConnectionState::connected));
    QVERIFY(m_turn->log().filter(QStringLiteral("error 401")).size() > 0);
    QVERIFY(allocated(m_turn->log()).isEmpty());
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kQuittingAppUrl)) {
        return runQuittingApp(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestTurnRelay test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_turn_relay.moc"
