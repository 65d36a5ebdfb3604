#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumo::devserver {

// One remote session: the credentials a viewer needs, its two signaling connections and what a
// viewer joining late needs to see the host's picture (the current offer and the host's candidates
// sent since). The sockets are owned by the signaling relay; these pointers clear themselves.
struct RemoteSession {
    std::string id;
    std::string code; // 7 digits
    std::string password;
    std::string hostKey;
    QDateTime createdAtUtc;

    QPointer<QWebSocket> host;
    // Every viewer connection, oldest first: a refused or waiting viewer must not push out the one
    // the host admitted.
    std::vector<QPointer<QWebSocket>> viewers;
    // The connection the host's last approval went to; the host's messages are for it.
    QPointer<QWebSocket> admittedViewer;
    // Connect requests the host has not answered yet, by the id the relay stamped on them.
    std::map<std::string, QPointer<QWebSocket>> pendingRequests;
    quint64 nextRequestId = 1;
    std::optional<std::string> offer; // the SDP of the host's current offer
    std::vector<nlohmann::ordered_json> hostIce; // {"candidate", "sdpMid", "sdpMLineIndex"}
};

using RemoteSessions = std::map<std::string, RemoteSession>;

} // namespace lumo::devserver
