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

// The signaling relay on "/ws/remote/<sessionId>?role=host|viewer": every valid JSON text frame goes
// unchanged to the other side of the same session; frames that are binary or not JSON are dropped.
// It adds two messages of its own: "peer-disconnected" when a side leaves, and "snapshot" (the
// host's current offer and candidates) for a viewer that joins while the host shares. A second
// connection for a role replaces the first. It owns the sockets it takes.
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

private:
    [[nodiscard]] RemoteSession *sessionOf(const QString &path) const;
    void onText(const std::string &sessionId, bool isHost, QWebSocket *socket, const QString &text);
    void onDisconnected(const std::string &sessionId, bool isHost, QWebSocket *socket);
    void sendSnapshot(RemoteSession &session);

    ServerState &m_state;
};

} // namespace lumo::devserver
