/*
 * Runs a turnserver process for a test and reads its output as the log. start() picks the ports,
 * launches the process and returns only once the log shows both listeners, since a started process
 * isn't yet a listening one. log() feeds that check as well as the tests, and the collected output
 * stays in the object.
 */
#include "support/turn_server.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace lumo::test {

namespace {

// A port free for both UDP and TCP on loopback (the relay listens on both).
int freePort()
{
    // The TCP socket stays open while UDP tries the same number, so success means both were free
    // together. Both sockets close on return, which frees the port for the relay.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer tcp;
        if (!tcp.listen(QHostAddress::LocalHost, 0)) {
            continue;
        }
        QUdpSocket udp;
        if (udp.bind(QHostAddress::LocalHost, tcp.serverPort())) {
            return tcp.serverPort();
        }
    }
    return 0;
}

} // namespace

TurnServer::TurnServer() = default;

TurnServer::~TurnServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

bool TurnServer::installed()
{
    return !QStandardPaths::findExecutable(QStringLiteral("turnserver")).isEmpty();
}

bool TurnServer::start()
{
    // Held in a member because the pid file and user database live there while the process runs.
    m_dir = std::make_unique<QTemporaryDir>();
    m_port = freePort();
    if (!m_dir->isValid() || m_port == 0) {
        m_error = QStringLiteral("no temporary folder or free port");
        return false;
    }
    // Relay ports from a range of their own, so relays of parallel tests don't meet.
    const int minPort = 20000 + int(QRandomGenerator::global()->bounded(400)) * 100;
    // The draw is 0 to 399, so minPort lies between 20000 and 59900 in steps of 100. A draw of 7
    // gives relay ports 20700 to 20799.
    const QStringList arguments{
        QStringLiteral("-n"),
        QStringLiteral("--listening-ip=127.0.0.1"),
        QStringLiteral("--relay-ip=127.0.0.1"),
        QStringLiteral("--listening-port=%1").arg(m_port),
        QStringLiteral("--min-port=%1").arg(minPort),
        QStringLiteral("--max-port=%1").arg(minPort + 99),
        QStringLiteral("--lt-cred-mech"),
        QStringLiteral("--user=%1:%2").arg(QLatin1String(kUser), QLatin1String(kPassword)),
        QStringLiteral("--realm=lumo.test"),
        QStringLiteral("--no-tls"),
        QStringLiteral("--no-dtls"),
        QStringLiteral("--no-cli"),
        QStringLiteral("--allow-loopback-peers"),
        QStringLiteral("--log-file=stdout"),
        QStringLiteral("--simple-log"),
        QStringLiteral("--verbose"),
        QStringLiteral("--pidfile=%1").arg(m_dir->filePath(QStringLiteral("turnserver.pid"))),
        QStringLiteral("--userdb=%1").arg(m_dir->filePath(QStringLiteral("turndb"))),
    };
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("turnserver"), arguments);
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("turnserver did not start: ") + m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // The two texts differ in the space before the colon and have to match turnserver's
        // wording exactly. One listener alone isn't enough, as tests may use either transport.
        if (log().filter(QStringLiteral("TCP listener opened on : 127.0.0.1:%1").arg(m_port)).size() > 0 &&
            log().filter(QStringLiteral("UDP listener opened on: 127.0.0.1:%1").arg(m_port)).size() > 0) {
            return true;
        }
        // A process that ended will never listen, so the rest of the deadline is skipped and its
        // output becomes the error text.
        if (m_process.state() == QProcess::NotRunning) {
            break;
        }
        // Waits with the event loop running.
        QTest::qWait(20);
    }
    m_error = QStringLiteral("turnserver did not listen:\n") + log().join(u'\n');
    return false;
}

QString TurnServer::url(const QString &transport) const
{
    QString url = QStringLiteral("turn:127.0.0.1:%1").arg(m_port);
    if (!transport.isEmpty()) {
        url += QStringLiteral("?transport=") + transport;
    }
    return url;
}

QStringList TurnServer::log()
{
    // The bytes are kept and decoded anew on each call, so a line or character split between two
    // reads comes out whole in the next call.
    m_output += m_process.readAll();
    return QString::fromUtf8(m_output).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace lumo::test
