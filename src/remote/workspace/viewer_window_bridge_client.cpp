/*
 * Turns one local socket into question-and-answer calls for a detached window. open() connects
 * first and builds the object only around a connected socket; takePayload() and returnSession()
 * then go through request(), which writes one frame and suspends. onReadyRead() decodes incoming
 * bytes, stores the reply and emits replyArrived to resume it; a closed connection or the timeout
 * resumes it without a reply. One request can wait at a time, as m_reply has a single slot.
 * returnSessionWithoutWaiting() bypasses that path and just writes.
 */
#include "remote/workspace/viewer_window_bridge_client.h"

#include "remote/workspace/detached_window_launch.h"
#include "remote/workspace/viewer_window_bridge.h"

#include <QLocalSocket>
#include <QLoggingCategory>

#include <qcoro/qcorosignal.h>

namespace lumo {

Q_LOGGING_CATEGORY(lcBridgeClient, "lumo.remote.window.bridge.client")

namespace {

constexpr int kConnectTimeoutMs = 5000;

// No reply means the main window could not be asked. A reply that isn't ok is told apart by its
// reason, and a reason matching neither known string falls through to refused, so an unfamiliar
// reason still counts as a no.
ReturnAnswer answerFrom(const std::optional<Json> &reply)
{
    if (!reply) {
        return ReturnAnswer::unreachable;
    }
    if (lenient::strictTrue(*reply, "ok")) {
        return ReturnAnswer::accepted;
    }
    const QString reason = lenient::string(*reply, "reason");
    if (reason == QLatin1String(ViewerWindowBridge::kNoWorkspace)) {
        return ReturnAnswer::noWorkspace;
    }
    if (reason == QLatin1String(ViewerWindowBridge::kTooManyTabs)) {
        return ReturnAnswer::tooManyTabs;
    }
    return ReturnAnswer::refused;
}

} // namespace

QCoro::Task<std::shared_ptr<ViewerWindowBridgeClient>> ViewerWindowBridgeClient::open(QString serverName)
{
    auto *socket = new QLocalSocket;
    socket->connectToServer(serverName);
    if (socket->state() == QLocalSocket::UnconnectedState) {
        // Refused at once (no such server, no permission).
        const QString reason = socket->errorString();
        delete socket;
        throw WindowBridgeError("the main window's bridge can't be reached: " + reason.toStdString());
    }
    // The connection can be complete as soon as connectToServer() returns. Its connected signal
    // has then been emitted already, so waiting for it would run into the timeout.
    if (socket->state() != QLocalSocket::ConnectedState) {
        const QPointer<QLocalSocket> guard(socket);
        const std::chrono::milliseconds timeout(kConnectTimeoutMs);
        const auto connected = co_await qCoro(socket, &QLocalSocket::connected, timeout);
        // The state is tested as well as the signal, since the connection may have dropped again
        // before the coroutine resumed. The error text is read before the socket is deleted.
        if (!guard || !connected || socket->state() != QLocalSocket::ConnectedState) {
            const QString reason = guard ? socket->errorString() : QStringLiteral("socket gone");
            delete guard.data();
            throw WindowBridgeError("the main window's bridge can't be reached: " + reason.toStdString());
        }
    }
    // The constructor is private, which rules out std::make_shared.
    co_return std::shared_ptr<ViewerWindowBridgeClient>(new ViewerWindowBridgeClient(socket));
}

ViewerWindowBridgeClient::ViewerWindowBridgeClient(QLocalSocket *socket) : m_socket(socket)
{
    socket->setParent(this);
    connect(socket, &QLocalSocket::readyRead, this, &ViewerWindowBridgeClient::onReadyRead);
    connect(socket, &QLocalSocket::disconnected, this, [this] {
        // The flag goes up before the signals, so slots already see isConnected() as false, and a
        // repeated disconnect announces nothing twice.
        if (std::exchange(m_bridgeClosed, true)) {
            return;
        }
        qCWarning(lcBridgeClient) << "the main window closed the bridge";
        Q_EMIT replyArrived(); // a request in flight ends without a reply
        Q_EMIT mainWindowGone();
    });
}

ViewerWindowBridgeClient::~ViewerWindowBridgeClient()
{
    if (m_socket) {
        // Our own leave is not the main window going.
        m_bridgeClosed = true;
        // Cuts both connections to this object before the socket, its child, is destroyed by the
        // base class.
        m_socket->disconnect(this);
    }
}

bool ViewerWindowBridgeClient::isConnected() const
{
    return !m_bridgeClosed && m_socket && m_socket->state() == QLocalSocket::ConnectedState;
}

void ViewerWindowBridgeClient::onReadyRead()
{
    // One read may bring part of a frame or several frames. The reader keeps the rest between
    // calls, and the loop runs until no whole frame is left.
    m_reader.append(m_socket->readAll());
    Json frame;
    for (;;) {
        const BridgeFrameReader::Status status = m_reader.next(frame);
        if (status == BridgeFrameReader::Status::incomplete) {
            return;
        }
        if (status == BridgeFrameReader::Status::broken) {
            qCWarning(lcBridgeClient) << "unreadable message from the main window: closing the bridge";
            m_socket->abort();
            return;
        }
        // The first frame after a request is its reply. A frame that arrives with nothing waiting,
        // such as the answer to returnSessionWithoutWaiting(), is read and dropped.
        if (m_requestInFlight && !m_reply) {
            m_reply = std::move(frame);
            Q_EMIT replyArrived();
        }
    }
}

QCoro::Task<std::optional<Json>> ViewerWindowBridgeClient::request(Json message)
{
    if (!isConnected() || m_requestInFlight) {
        co_return std::nullopt;
    }
    const auto alive = m_liveness.token();
    m_reply.reset();
    // Set before the write, because onReadyRead() drops frames while no request is in flight.
    m_requestInFlight = true;
    m_socket->write(encodeBridgeFrame(message));
    m_socket->flush();
    // A reply may have come in during the flush. Its signal is then past, and waiting for it would
    // last the full kReplyTimeout.
    if (!m_reply) {
        co_await qCoro(this, &ViewerWindowBridgeClient::replyArrived, kReplyTimeout);
    }
    // The client may have been destroyed during the wait, so no member is touched until the token
    // has been checked.
    if (!alive) {
        co_return std::nullopt;
    }
    m_requestInFlight = false;
    co_return std::exchange(m_reply, std::nullopt);
}

QCoro::Task<QString> ViewerWindowBridgeClient::takePayload(QString windowId, QString token)
{
    Json message = Json::object();
    message["method"] = ViewerWindowBridge::kPayloadMethod;
    message["windowId"] = toUtf8(windowId);
    message["token"] = toUtf8(token);
    const std::optional<Json> reply = co_await request(std::move(message));
    if (!reply) {
        throw WindowBridgeError("the main window did not hand over this window's definition");
    }
    if (!lenient::strictTrue(*reply, "ok")) {
        throw WindowBridgeError("the main window refused this window's definition");
    }
    co_return lenient::string(*reply, "payload");
}

// Unlike takePayload() this reports a lost connection as an answer, unreachable, rather than
// throwing. A call made while another request waits gets the same answer.
QCoro::Task<ReturnAnswer> ViewerWindowBridgeClient::returnSession(DetachedSessionHandoff handoff)
{
    Json message = Json::object();
    message["method"] = ViewerWindowBridge::kReturnSessionMethod;
    message["session"] = handoff.toMap();
    const std::optional<Json> reply = co_await request(std::move(message));
    co_return answerFrom(reply);
}

void ViewerWindowBridgeClient::returnSessionWithoutWaiting(const DetachedSessionHandoff &handoff)
{
    if (!isConnected()) {
        return;
    }
    Json message = Json::object();
    message["method"] = ViewerWindowBridge::kReturnSessionMethod;
    message["session"] = handoff.toMap();
    m_socket->write(encodeBridgeFrame(message));
    // Pushes the frame towards the system now, since the event loop may not run again to do it.
    m_socket->flush();
}

} // namespace lumo
