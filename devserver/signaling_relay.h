#pragma once

#include "http_exchange.h"

#include <QObject>
#include <QString>
#include <QUrlQuery>
#include <QWebSocket>

#include <memory>
#include <string>

namespace lumo::devserver {

struct RemoteSession;
struct ServerState;

// The signaling relay on "/ws/remote/<sessionId>?role=host|viewer": valid JSON text frames go
// unchanged to the other side of the same session; frames that are binary or not JSON are dropped.
// One host connection (a newer one replaces it) and any number of viewer connections: each
// "connect-request" gets a "requestId" stamped on it, and the host's "connect-decision" goes to the
// connection whose request it names; the host's other messages go to the viewer it admitted last
// (before that to the newest viewer). Once a viewer is admitted, the others can only send
// "connect-request". It adds two messages of its own: "peer-disconnected" when the host or the
// admitted viewer leaves, and "snapshot" (the host's current offer and candidates) for a viewer
// that joins while the host shares. It owns the sockets it takes.
class SignalingRelay final : public QObject {
    Q_OBJECT

public:
    static constexpr char kPathPrefix[] = "/ws/remote";

    SignalingRelay(ServerState &state, QObject *parent);

    // Upgrade check: a known session id as the one segment after the prefix, role host or viewer.
    [[nodiscard]] bool accepts(const QString &path, const QUrlQuery &query) const;
    void take(std::unique_ptr<QWebSocket> socket, const QString &path, const QUrlQuery &query);

    // Drops every connection without telling the other sides (the state is about to be reset).
    void closeAll();
    // Tests: writes one raw frame to a side of a session; false when that side isn't connected.
    [[nodiscard]] bool sendRawFrame(const std::string &sessionId, const QString &role, const QByteArray &frame,
                                    bool isBinary);

    // Tests: cuts every connection of a side of a session as a network cut would (no close
    // handshake, and the relay forgets them the way it does when they leave); false when there is none.
    [[nodiscard]] bool dropConnections(const std::string &sessionId, const QString &role);

private:
    [[nodiscard]] RemoteSession *sessionOf(const QString &path) const;
    void onText(const std::string &sessionId, bool isHost, QWebSocket *socket, const QString &text);
    void onViewerText(RemoteSession &session, QWebSocket *socket, const QString &type, Json message,
                      const QString &text);
    void routeDecision(RemoteSession &session, const Json &decision, const QString &text);
    void onDisconnected(const std::string &sessionId, bool isHost, QWebSocket *socket);
    void sendSnapshot(RemoteSession &session, QWebSocket *viewer);
    [[nodiscard]] static bool isViewerOf(const RemoteSession &session, const QWebSocket *socket);
    [[nodiscard]] static QWebSocket *hostMessageTarget(const RemoteSession &session);

    ServerState &m_state;
};

} // namespace lumo::devserver
