#include "signaling_relay.h"

#include "server_state.h"

#include "core/json_depth.h"

#include <algorithm>
#include <string>
#include <utility>

namespace lumo::devserver {

namespace {

// A host trickles a handful of candidates per offer; the bound only stops a runaway client.
constexpr std::size_t kMaxHostCandidates = 500;
// An SDP is a few kilobytes; nothing in the protocol comes near this.
constexpr quint64 kMaxMessageBytes = 1024 * 1024;
// A host answers each request at once or after its user decided; the bound only stops a runaway client.
constexpr std::size_t kMaxPendingRequests = 64;

const QString kHost = QStringLiteral("host");
const QString kViewer = QStringLiteral("viewer");

QString roleName(bool isHost)
{
    return isHost ? kHost : kViewer;
}

QString typeOf(const Json &message)
{
    if (!message.is_object()) {
        return {};
    }
    const auto it = message.find("type");
    return it != message.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Only the three candidate fields are kept, in the shape the viewer reads from "hostIce".
Json candidateEntry(const Json &ice)
{
    const auto field = [&ice](const char *key) -> Json {
        const auto it = ice.find(key);
        return it == ice.end() ? Json(nullptr) : *it;
    };
    Json sdpMid = field("sdpMid");
    Json sdpMLineIndex = field("sdpMLineIndex");
    return Json{
        {"candidate", field("candidate")},
        {"sdpMid", sdpMid.is_string() ? sdpMid : Json(nullptr)},
        {"sdpMLineIndex", sdpMLineIndex.is_number_integer() ? sdpMLineIndex : Json(nullptr)},
    };
}

void send(QWebSocket *socket, const Json &message)
{
    if (socket != nullptr) {
        socket->sendTextMessage(QString::fromUtf8(dumpJson(message)));
    }
}

} // namespace

SignalingRelay::SignalingRelay(ServerState &state, QObject *parent) : QObject(parent), m_state(state)
{
}

RemoteSession *SignalingRelay::sessionOf(const QString &path) const
{
    const QString base = QString::fromLatin1(kPathPrefix) + QLatin1Char('/');
    if (!path.startsWith(base)) {
        return nullptr;
    }
    const QString id = path.mid(base.size());
    if (id.isEmpty() || id.contains(QLatin1Char('/'))) {
        return nullptr;
    }
    const auto it = m_state.remoteSessions.find(id.toStdString());
    return it == m_state.remoteSessions.end() ? nullptr : &it->second;
}

bool SignalingRelay::accepts(const QString &path, const QUrlQuery &query) const
{
    const QString role = query.queryItemValue(QStringLiteral("role"));
    return sessionOf(path) != nullptr && (role == kHost || role == kViewer);
}

void SignalingRelay::take(std::unique_ptr<QWebSocket> owned, const QString &path, const QUrlQuery &query)
{
    QWebSocket *socket = owned.release();
    socket->setParent(this);
    // Both: Qt buffers a whole frame before it checks the message size.
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);

    // Checked again: the session may have gone between the upgrade and now (a test reset).
    RemoteSession *session = sessionOf(path);
    const QString role = query.queryItemValue(QStringLiteral("role"));
    if (session == nullptr || (role != kHost && role != kViewer)) {
        qCInfo(lcDevServer).noquote() << "signaling: refused" << path;
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Unknown session or role"));
        return;
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }

    const bool isHost = role == kHost;
    const std::string sessionId = session->id;
    if (isHost) {
        if (QWebSocket *previous = std::exchange(session->host, socket)) {
            // No "peer-disconnected" for it: the host is still there, on its new connection.
            disconnect(previous, nullptr, this, nullptr);
            previous->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Replaced by a newer connection"));
        }
    } else {
        // Every viewer keeps its connection: a newer one (a third party with the code, say) must
        // not cut off the viewer the host admitted.
        std::erase_if(session->viewers, [](const QPointer<QWebSocket> &viewer) { return viewer.isNull(); });
        session->viewers.push_back(socket);
    }
    qCInfo(lcDevServer).noquote() << "signaling:" << role << "joined session" << QString::fromStdString(sessionId);

    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, sessionId, isHost, socket](const QString &text) { onText(sessionId, isHost, socket, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [role](const QByteArray &) {
        qCInfo(lcDevServer).noquote() << "signaling: dropped a binary frame from the" << role;
    });
    connect(socket, &QWebSocket::disconnected, this,
            [this, sessionId, isHost, socket] { onDisconnected(sessionId, isHost, socket); });

    if (!isHost) {
        sendSnapshot(*session, socket);
    }
}

bool SignalingRelay::isViewerOf(const RemoteSession &session, const QWebSocket *socket)
{
    return std::any_of(session.viewers.begin(), session.viewers.end(),
                       [socket](const QPointer<QWebSocket> &viewer) { return viewer == socket; });
}

QWebSocket *SignalingRelay::hostMessageTarget(const RemoteSession &session)
{
    if (!session.admittedViewer.isNull()) {
        return session.admittedViewer.data();
    }
    // Nobody admitted yet: the newest viewer, as when there was only one slot.
    for (auto it = session.viewers.rbegin(); it != session.viewers.rend(); ++it) {
        if (!it->isNull()) {
            return it->data();
        }
    }
    return nullptr;
}

void SignalingRelay::onText(const std::string &sessionId, bool isHost, QWebSocket *socket, const QString &text)
{
    const auto it = m_state.remoteSessions.find(sessionId);
    if (it == m_state.remoteSessions.end()) {
        return;
    }
    RemoteSession &session = it->second;
    if (isHost ? session.host != socket : !isViewerOf(session, socket)) {
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    const Json message = lumo::parseBoundedJson<Json>(utf8.cbegin(), utf8.cend());
    if (message.is_discarded()) {
        qCInfo(lcDevServer).noquote() << "signaling: dropped a frame that is not JSON or nests too deep from the"
                                      << roleName(isHost);
        return;
    }

    const QString type = typeOf(message);
    if (!isHost) {
        onViewerText(session, socket, type, message, text);
        return;
    }
    if (type == QLatin1String("offer")) {
        const auto sdp = message.find("sdp");
        if (sdp != message.end() && sdp->is_string()) {
            session.offer = sdp->get<std::string>();
            session.hostIce.clear();
        }
    } else if (type == QLatin1String("ice")) {
        const auto candidate = message.find("candidate");
        if (candidate != message.end() && candidate->is_string() && session.hostIce.size() < kMaxHostCandidates) {
            session.hostIce.push_back(candidateEntry(message));
        }
    } else if (type == QLatin1String("share-state")) {
        // The share did not start: nothing for a late viewer to see.
        session.offer.reset();
        session.hostIce.clear();
    } else if (type == QLatin1String("connect-decision")) {
        routeDecision(session, message, text);
        return;
    }
    if (QWebSocket *target = hostMessageTarget(session)) {
        target->sendTextMessage(text);
    }
}

void SignalingRelay::onViewerText(RemoteSession &session, QWebSocket *socket, const QString &type, Json message,
                                  const QString &text)
{
    if (session.host.isNull()) {
        return;
    }
    if (type == QLatin1String("connect-request") && message.is_object()) {
        // Stamped here, whatever the viewer wrote: the host's decision names the connection it answers.
        const std::string requestId = std::to_string(session.nextRequestId++);
        if (session.pendingRequests.size() >= kMaxPendingRequests) {
            session.pendingRequests.erase(session.pendingRequests.begin());
        }
        session.pendingRequests[requestId] = socket;
        message["requestId"] = requestId;
        session.host->sendTextMessage(QString::fromUtf8(dumpJson(message)));
        return;
    }
    // Once a viewer is admitted only it speaks for the viewer side; others may only ask.
    if (!session.admittedViewer.isNull() && session.admittedViewer != socket) {
        return;
    }
    session.host->sendTextMessage(text);
}

void SignalingRelay::routeDecision(RemoteSession &session, const Json &decision, const QString &text)
{
    QPointer<QWebSocket> target;
    bool known = false;
    const auto id = decision.find("requestId");
    if (id != decision.end() && id->is_string()) {
        if (const auto pending = session.pendingRequests.find(id->get<std::string>());
            pending != session.pendingRequests.end()) {
            target = pending->second;
            known = true;
            session.pendingRequests.erase(pending);
        }
    } else if (!session.pendingRequests.empty()) {
        // A host that doesn't name the request answers the oldest one.
        target = session.pendingRequests.begin()->second;
        known = true;
        session.pendingRequests.erase(session.pendingRequests.begin());
    }
    if (!known) {
        // Answers nothing the relay knows of (a repeated decision of a host that names no request):
        // relayed like the host's other messages, changing nothing.
        if (id == decision.end()) {
            if (QWebSocket *viewer = hostMessageTarget(session)) {
                viewer->sendTextMessage(text);
            }
        }
        return;
    }
    const auto approved = decision.find("approved");
    const bool isApproval = approved != decision.end() && approved->is_boolean() && approved->get<bool>();
    if (isApproval) {
        session.admittedViewer = target;
    }
    if (!target.isNull()) {
        target->sendTextMessage(text);
    } else if (isApproval && !session.host.isNull()) {
        // The viewer admitted just now has already gone.
        send(session.host.data(), Json{{"type", "peer-disconnected"}, {"role", "viewer"}});
    }
}

void SignalingRelay::onDisconnected(const std::string &sessionId, bool isHost, QWebSocket *socket)
{
    const auto it = m_state.remoteSessions.find(sessionId);
    if (it == m_state.remoteSessions.end()) {
        return;
    }
    RemoteSession &session = it->second;
    if (isHost) {
        if (session.host != socket) {
            return;
        }
        session.host = nullptr;
        session.offer.reset();
        session.hostIce.clear();
        qCInfo(lcDevServer).noquote() << "signaling: host left session" << QString::fromStdString(sessionId);
        for (const QPointer<QWebSocket> &viewer : session.viewers) {
            send(viewer.data(), Json{{"type", "peer-disconnected"}, {"role", "host"}});
        }
        return;
    }
    if (!isViewerOf(session, socket)) {
        return;
    }
    std::erase_if(session.viewers,
                  [socket](const QPointer<QWebSocket> &viewer) { return viewer.isNull() || viewer == socket; });
    qCInfo(lcDevServer).noquote() << "signaling: viewer left session" << QString::fromStdString(sessionId);
    // Only the admitted viewer's leave matters to the host: a refused or waiting one leaves nothing behind.
    if (session.admittedViewer == socket) {
        session.admittedViewer = nullptr;
        send(session.host.data(), Json{{"type", "peer-disconnected"}, {"role", "viewer"}});
    }
}

void SignalingRelay::sendSnapshot(RemoteSession &session, QWebSocket *viewer)
{
    if (!session.offer || viewer == nullptr) {
        return;
    }
    Json hostIce = Json::array();
    for (const Json &entry : session.hostIce) {
        hostIce.push_back(entry);
    }
    send(viewer, Json{{"type", "snapshot"}, {"offer", *session.offer}, {"hostIce", std::move(hostIce)}});
}

void SignalingRelay::closeAll()
{
    for (auto &[id, session] : m_state.remoteSessions) {
        std::vector<QPointer<QWebSocket>> sockets = session.viewers;
        sockets.push_back(session.host);
        for (const QPointer<QWebSocket> &socket : sockets) {
            if (!socket.isNull()) {
                disconnect(socket.data(), nullptr, this, nullptr);
                socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Server reset"));
            }
        }
    }
}

bool SignalingRelay::sendRawFrame(const std::string &sessionId, const QString &role, const QByteArray &frame,
                                  bool isBinary)
{
    const auto it = m_state.remoteSessions.find(sessionId);
    if (it == m_state.remoteSessions.end()) {
        return false;
    }
    QWebSocket *socket = role == kHost     ? it->second.host.data()
                         : role == kViewer ? hostMessageTarget(it->second)
                                           : nullptr;
    if (socket == nullptr) {
        return false;
    }
    if (isBinary) {
        socket->sendBinaryMessage(frame);
    } else {
        socket->sendTextMessage(QString::fromUtf8(frame));
    }
    return true;
}

bool SignalingRelay::dropConnections(const std::string &sessionId, const QString &role)
{
    const auto it = m_state.remoteSessions.find(sessionId);
    if (it == m_state.remoteSessions.end()) {
        return false;
    }
    std::vector<QPointer<QWebSocket>> sockets;
    if (role == kHost) {
        sockets.push_back(it->second.host);
    } else if (role == kViewer) {
        sockets = it->second.viewers;
    }
    bool dropped = false;
    for (const QPointer<QWebSocket> &socket : sockets) {
        if (!socket.isNull()) {
            // abort() emits "disconnected" at once: the relay forgets it and tells the other side.
            socket->abort();
            dropped = true;
        }
    }
    return dropped;
}

} // namespace lumo::devserver
