#include "remote/workspace/viewer_window_bridge.h"

#include "platform/system/local_socket_peer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorosignal.h>

namespace lumo {

Q_LOGGING_CATEGORY(lcBridge, "lumo.remote.window.bridge")

namespace {

QString randomHex(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toHex());
}

// Without an early exit, so the time taken says nothing about how much of a guess matched.
bool sameToken(const QString &expected, const QString &given)
{
    const QByteArray a = expected.toUtf8();
    const QByteArray b = given.toUtf8();
    if (a.isEmpty() || a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

std::optional<qint64> startChildProcess(const QStringList &arguments, const QByteArray &standardInput)
{
    // Owned by nothing that goes with the main window: a destroyed QProcess kills its child, and a
    // window outlives a main window that quits (it then tells its user so). It deletes itself once
    // the child has ended.
    auto *process = new QProcess;
    process->setProgram(QCoreApplication::applicationFilePath());
    process->setArguments(arguments);
    // Its output goes where ours goes; nothing here reads it.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            process->deleteLater();
        }
    });
    process->start();
    const qint64 processId = process->processId();
    if (process->state() == QProcess::NotRunning || processId <= 0) {
        process->deleteLater();
        return std::nullopt;
    }
    // The child's own pipe: no other process can read what travels on it.
    process->write(standardInput);
    process->closeWriteChannel();
    return processId;
}

const char *reasonFor(ViewerWindowBridge::ReturnOutcome outcome)
{
    switch (outcome) {
    case ViewerWindowBridge::ReturnOutcome::noWorkspace:
        return ViewerWindowBridge::kNoWorkspace;
    case ViewerWindowBridge::ReturnOutcome::tooManyTabs:
        return ViewerWindowBridge::kTooManyTabs;
    case ViewerWindowBridge::ReturnOutcome::accepted:
        break;
    }
    return "";
}

} // namespace

ViewerWindowBridge::ViewerWindowBridge(QObject *parent) : QObject(parent), m_starter(&startChildProcess)
{
}

ViewerWindowBridge::~ViewerWindowBridge()
{
    for (const auto &connection : std::as_const(m_connections)) {
        if (connection->socket) {
            connection->socket->disconnect(this);
        }
    }
    if (m_server != nullptr) {
        // Closing removes the socket file.
        m_server->close();
    }
}

bool ViewerWindowBridge::registerHandler()
{
    if (m_registered) {
        return true;
    }
    if (m_server == nullptr) {
        m_server = new QLocalServer(this);
        // Only this user may connect: the payload holds a session password.
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        m_server->setMaxPendingConnections(8);
        connect(m_server, &QLocalServer::newConnection, this, &ViewerWindowBridge::onNewConnection);
    }
    // Random per instance: another program can't take the name first or guess where to knock.
    const QString name = QStringLiteral("lumo-viewer-bridge-") + randomHex(16);
    if (!m_server->listen(name)) {
        qCWarning(lcBridge) << "the window bridge can't listen:" << m_server->errorString();
        return false;
    }
    m_registered = true;
    qCInfo(lcBridge) << "window bridge" << kChannelName << "listening";
    return true;
}

QString ViewerWindowBridge::serverName() const
{
    return m_server != nullptr && m_registered ? m_server->fullServerName() : QString();
}

ViewerWindowBridge::WindowTicket ViewerWindowBridge::prepareWindow(const DetachedSessionHandoff &handoff)
{
    WindowTicket ticket{QUuid::createUuid().toString(QUuid::WithoutBraces), randomHex(32)};
    // Only windows still waiting for their payload count; a running window keeps its entry.
    qsizetype waiting = 0;
    for (const QString &id : std::as_const(m_windowOrder)) {
        waiting += m_windows.contains(id) && !m_windows.value(id).taken ? 1 : 0;
    }
    for (qsizetype i = 0; waiting >= kMaxPendingWindows && i < m_windowOrder.size();) {
        const QString id = m_windowOrder.at(i);
        if (!m_windows.value(id).taken) {
            m_windows.remove(id);
            m_windowOrder.removeAt(i);
            --waiting;
        } else {
            ++i;
        }
    }
    m_windows.insert(ticket.windowId, PendingWindow{handoff, ticket.token});
    m_windowOrder.append(ticket.windowId);
    return ticket;
}

QStringList ViewerWindowBridge::childArguments(const WindowTicket &ticket) const
{
    return {QStringLiteral("multi_window"), ticket.windowId};
}

QByteArray ViewerWindowBridge::childInput(const WindowTicket &ticket) const
{
    return serverName().toUtf8() + '\n' + ticket.token.toUtf8() + '\n';
}

void ViewerWindowBridge::setWindowProcess(const QString &windowId, qint64 processId)
{
    const auto it = m_windows.find(windowId);
    if (it != m_windows.end() && !it->taken && processId > 0) {
        it->processId = processId;
    }
}

void ViewerWindowBridge::setProcessStarter(ProcessStarter starter)
{
    if (starter) {
        m_starter = std::move(starter);
    }
}

QCoro::Task<bool> ViewerWindowBridge::openWindow(DetachedSessionHandoff handoff)
{
    if (!registerHandler()) {
        co_return false;
    }
    const WindowTicket ticket = prepareWindow(handoff);
    const QStringList arguments = childArguments(ticket);
    const QByteArray input = childInput(ticket);
    const auto forget = [this, id = ticket.windowId] {
        // A child that comes after all finds nothing to take.
        if (!m_windows.value(id).taken) {
            m_windows.remove(id);
            m_windowOrder.removeAll(id);
        }
    };
    // Noted as it happens: the child may take its payload and be gone again before this resumes.
    bool taken = false;
    // The watch ends with this frame, however it ends.
    const auto unwatch = qScopeGuard([watch = connect(this, &ViewerWindowBridge::payloadTaken, this,
                                                      [&taken, id = ticket.windowId](const QString &windowId) {
                                                          taken = taken || windowId == id;
                                                      })] { disconnect(watch); });
    const std::optional<qint64> processId = m_starter(arguments, input);
    if (!processId) {
        qCWarning(lcBridge) << "the detached window's process did not start";
        forget();
        co_return false;
    }
    // Before the event loop runs again, so no request of the child can come before it.
    setWindowProcess(ticket.windowId, *processId);
    const auto alive = m_liveness.token();
    const QDeadlineTimer deadline(m_payloadTimeout);
    while (!taken) {
        const std::chrono::milliseconds left(std::max<qint64>(deadline.remainingTime(), 0));
        if (left.count() == 0) {
            break;
        }
        co_await qCoro(this, &ViewerWindowBridge::payloadTaken, left);
        if (!alive) {
            co_return false;
        }
    }
    if (!taken) {
        qCWarning(lcBridge) << "the detached window never asked for its payload";
        forget();
        co_return false;
    }
    co_return true;
}

void ViewerWindowBridge::addReturnReceiver(QObject *owner, ReturnReceiver receiver)
{
    if (owner != nullptr && receiver) {
        m_receivers.append({QPointer<QObject>(owner), std::move(receiver)});
    }
}

ViewerWindowBridge::ReturnOutcome ViewerWindowBridge::offer(const DetachedSessionHandoff &handoff)
{
    m_receivers.removeIf([](const auto &entry) { return entry.first.isNull(); });
    if (m_receivers.isEmpty()) {
        return ReturnOutcome::noWorkspace;
    }
    // A copy: the receiver may open or close pages, and with them receivers.
    const ReturnReceiver receiver = m_receivers.constLast().second;
    return receiver(handoff);
}

void ViewerWindowBridge::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= kMaxConnections && !evictIdleConnection()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        // Recorded by the system when the peer connected: who it is can't be claimed in a message.
        const std::optional<std::int64_t> peer = platform::localSocketPeerProcessId(socket->socketDescriptor());
        if (peer) {
            connection->peerProcessId = static_cast<qint64>(*peer);
        }
        connection->deadline = new QTimer(socket);
        connection->deadline->setSingleShot(true);
        connect(connection->deadline, &QTimer::timeout, socket, [socket] {
            qCWarning(lcBridge) << "a bridge connection sent no complete message in time: closed";
            socket->abort();
        });
        m_connections.insert(socket, connection);
        m_connectionOrder.append(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
        // A connection has a few seconds to take its window's payload.
        armDeadline(*connection);
        if (socket->bytesAvailable() > 0) {
            onReadyRead(socket);
        }
    }
}

bool ViewerWindowBridge::evictIdleConnection()
{
    for (QLocalSocket *socket : std::as_const(m_connectionOrder)) {
        const std::shared_ptr<Connection> connection = m_connections.value(socket);
        if (connection && connection->windowId.isEmpty()) {
            qCWarning(lcBridge) << "too many bridge connections: the oldest idle one is closed";
            drop(socket);
            socket->abort();
            return true;
        }
    }
    return false;
}

void ViewerWindowBridge::armDeadline(Connection &connection)
{
    if (connection.deadline == nullptr) {
        return;
    }
    // A window's own connection may stay quiet for the window's whole life; any other must take a
    // payload soon, and nobody may hold a frame half sent.
    const bool mustSpeak = connection.windowId.isEmpty() || connection.reader.hasPartialFrame();
    if (!mustSpeak) {
        connection.deadline->stop();
    } else if (!connection.deadline->isActive()) {
        // Not restarted by every byte: a frame trickled in slowly still has to end in time.
        connection.deadline->start(m_frameTimeout);
    }
}

void ViewerWindowBridge::onReadyRead(QLocalSocket *socket)
{
    const std::shared_ptr<Connection> connection = m_connections.value(socket);
    if (!connection || !connection->socket) {
        return;
    }
    connection->reader.append(socket->readAll());
    Json message;
    for (;;) {
        const BridgeFrameReader::Status status = connection->reader.next(message);
        if (status == BridgeFrameReader::Status::incomplete) {
            armDeadline(*connection);
            return;
        }
        if (status == BridgeFrameReader::Status::broken) {
            qCWarning(lcBridge) << "oversized or unreadable bridge message: connection closed";
            socket->abort();
            return;
        }
        handle(*connection, message);
        if (!connection->socket || connection->socket->state() != QLocalSocket::ConnectedState) {
            return;
        }
    }
}

void ViewerWindowBridge::handle(Connection &connection, const Json &message)
{
    const QString method = lenient::string(message, "method");
    if (method == QLatin1String(kPayloadMethod)) {
        handlePayloadRequest(connection, message);
    } else if (method == QLatin1String(kReturnSessionMethod)) {
        handleReturn(connection, message);
    } else {
        // Unknown calls get an answer with nothing in it, so a caller never hangs.
        Json answer = Json::object();
        answer["ok"] = false;
        answer["reason"] = kRefused;
        reply(connection, answer);
    }
}

void ViewerWindowBridge::handlePayloadRequest(Connection &connection, const Json &message)
{
    const QString windowId = lenient::string(message, "windowId");
    const QString token = lenient::string(message, "token");
    auto it = m_windows.find(windowId);
    // The token alone is not enough: it might have leaked. The asker must be the process that was
    // started for the window.
    const bool valid = connection.windowId.isEmpty() && it != m_windows.end() && !it->taken && it->processId &&
                       connection.peerProcessId == it->processId && sameToken(it->token, token);
    if (!valid) {
        qCWarning(lcBridge) << "a payload request was refused";
        Json answer = Json::object();
        answer["ok"] = false;
        answer["reason"] = kRefused;
        reply(connection, answer);
        if (connection.socket) {
            connection.socket->disconnectFromServer();
        }
        return;
    }
    // One-time: the token is spent, and only this connection speaks for the window from now on.
    it->taken = true;
    it->token.clear();
    connection.windowId = windowId;
    Json answer = Json::object();
    answer["ok"] = true;
    answer["payload"] = toUtf8(buildDetachedWindowPayload(it->handoff));
    reply(connection, answer);
    Q_EMIT payloadTaken(windowId);
}

void ViewerWindowBridge::handleReturn(Connection &connection, const Json &message)
{
    Json answer = Json::object();
    const auto it = m_windows.find(connection.windowId);
    const auto session = message.find("session");
    const std::optional<DetachedSessionHandoff> handoff =
        session == message.end() ? std::nullopt : DetachedSessionHandoff::fromMap(*session);
    // Only on the connection that took the window's payload (from the process started for it),
    // only its own session, and only once.
    const bool fromItsWindow = !connection.windowId.isEmpty() && it != m_windows.end() && !it->returned &&
                               it->processId && connection.peerProcessId == it->processId && handoff &&
                               handoff->id == it->handoff.id && handoff->code == it->handoff.code &&
                               handoff->password == it->handoff.password;
    if (!fromItsWindow) {
        qCWarning(lcBridge) << "a session return was refused";
        answer["ok"] = false;
        answer["reason"] = kRefused;
        reply(connection, answer);
        return;
    }
    const QString windowId = connection.windowId;
    const QPointer<QLocalSocket> socket = connection.socket;
    const ReturnOutcome outcome = offer(*handoff);
    // The receiver ran page code: look the window up again.
    const auto after = m_windows.find(windowId);
    if (outcome == ReturnOutcome::accepted && after != m_windows.end()) {
        after->returned = true;
    }
    answer["ok"] = outcome == ReturnOutcome::accepted;
    if (outcome != ReturnOutcome::accepted) {
        answer["reason"] = reasonFor(outcome);
    }
    if (socket && m_connections.contains(socket.data())) {
        reply(*m_connections.value(socket.data()), answer);
    }
    if (outcome == ReturnOutcome::accepted) {
        Q_EMIT sessionReturned(windowId);
    }
}

void ViewerWindowBridge::reply(Connection &connection, const Json &message)
{
    if (connection.socket && connection.socket->state() == QLocalSocket::ConnectedState) {
        connection.socket->write(encodeBridgeFrame(message));
        connection.socket->flush();
    }
}

void ViewerWindowBridge::drop(QLocalSocket *socket)
{
    m_connectionOrder.removeAll(socket);
    const std::shared_ptr<Connection> connection = m_connections.take(socket);
    if (!connection) {
        return;
    }
    if (connection && !connection->windowId.isEmpty()) {
        // The window is gone: nothing can come back from it any more.
        m_windows.remove(connection->windowId);
        m_windowOrder.removeAll(connection->windowId);
    }
    socket->deleteLater();
}

} // namespace lumo
