#include "signaling_relay.h"

#include "server_state.h"

#include "core/json_depth.h"

#include <utility>

namespace lumo::devserver {

namespace {

// A host trickles a handful of candidates per offer; the bound only stops a runaway client.
constexpr std::size_t kMaxHostCandidates = 500;
// An SDP is a few kilobytes; nothing in the protocol comes near this.
constexpr quint64 kMaxMessageBytes = 1024 * 1024;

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
    QPointer<QWebSocket> &slot = isHost ? session->host : session->viewer;
    if (QWebSocket *previous = std::exchange(slot, socket)) {
        // No "peer-disconnected" for it: the side is still there, on its new connection.
        disconnect(previous, nullptr, this, nullptr);
        previous->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Replaced by a newer connection"));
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
        sendSnapshot(*session);
    }
}

void SignalingRelay::onText(const std::string &sessionId, bool isHost, QWebSocket *socket, const QString &text)
{
    const auto it = m_state.remoteSessions.find(sessionId);
    if (it == m_state.remoteSessions.end()) {
        return;
    }
    RemoteSession &session = it->second;
    if ((isHost ? session.host : session.viewer) != socket) {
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
    if (isHost) {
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
        }
    }

    QWebSocket *other = isHost ? session.viewer.data() : session.host.data();
    if (other != nullptr) {
        other->sendTextMessage(text);
    }
}

void SignalingRelay::onDisconnected(const std::string &sessionId, bool isHost, QWebSocket *socket)
{
    const auto it = m_state.remoteSessions.find(sessionId);
    if (it == m_state.remoteSessions.end()) {
        return;
    }
    RemoteSession &session = it->second;
    QPointer<QWebSocket> &slot = isHost ? session.host : session.viewer;
    if (slot != socket) {
        return;
    }
    slot = nullptr;
    if (isHost) {
        session.offer.reset();
        session.hostIce.clear();
    }
    qCInfo(lcDevServer).noquote() << "signaling:" << roleName(isHost) << "left session"
                                  << QString::fromStdString(sessionId);
    send(isHost ? session.viewer.data() : session.host.data(),
         Json{{"type", "peer-disconnected"}, {"role", roleName(isHost).toStdString()}});
}

void SignalingRelay::sendSnapshot(RemoteSession &session)
{
    if (!session.offer || session.viewer.isNull()) {
        return;
    }
    Json hostIce = Json::array();
    for (const Json &entry : session.hostIce) {
        hostIce.push_back(entry);
    }
    send(session.viewer.data(), Json{{"type", "snapshot"}, {"offer", *session.offer}, {"hostIce", std::move(hostIce)}});
}

void SignalingRelay::closeAll()
{
    for (auto &[id, session] : m_state.remoteSessions) {
        for (QWebSocket *socket : {session.host.data(), session.viewer.data()}) {
            if (socket != nullptr) {
                disconnect(socket, nullptr, this, nullptr);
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
    QWebSocket *socket = role == kHost ? it->second.host.data() : role == kViewer ? it->second.viewer.data() : nullptr;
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

} // namespace lumo::devserver
