#pragma once

#include "core/async.h"
#include "core/json.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

class QWebSocket;

namespace lumo {

class Preferences;

namespace detail {
class SignalingConnectAttempt;
} // namespace detail

// Why connectSignaling failed; the text is safe to show and to log (no address secrets).
class SignalingError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The signaling WebSocket of one session side. Its owner (host page, viewer session) keeps one for
// its whole life and reuses it; a new connection first closes the previous one, and the callbacks
// of the last connect belong to that connection only. GUI thread only.
//
// Destroying the channel drops the socket at once and never calls a callback afterwards; a
// connect still in progress then fails with SignalingError on the next event-loop turn.
class SignalingChannel final : public QObject {
    Q_OBJECT

public:
    using MessageHandler = std::function<void(const Json &message)>;
    using ErrorHandler = std::function<void(const QString &error)>;

    // Like the REST client: a black-holed server can't keep a caller waiting for ever.
    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{20000};

    // `baseUrl`: the backend's configured address (the one stored in `preferences` wins, as for REST
    // requests).
    explicit SignalingChannel(QString baseUrl, std::shared_ptr<const Preferences> preferences = nullptr,
                              QObject *parent = nullptr);
    ~SignalingChannel() override;

    // Session ids come from the server and end up in a URL path: only plain tokens
    // ([A-Za-z0-9._~-], 1 to 128 characters, not "." or "..") are accepted.
    [[nodiscard]] static bool isValidSessionId(const QString &sessionId);
    // Scheme (http -> ws, https -> wss), host and explicit port of `baseUrl` (the built-in default
    // when empty), the path "/ws/remote/<sessionId>" and the query "role"; an empty URL for an
    // invalid session id.
    [[nodiscard]] static QUrl buildSignalingUrl(const QString &baseUrl, const QString &sessionId, const QString &role);

    // Completes once the socket is open. On failure onError hears the error, the channel is closed
    // again and the task throws SignalingError. A connect cut short by closeSignaling(), a newer
    // connect or the channel's destruction throws without calling onError.
    QCoro::Task<> connectSignaling(QString sessionId, QString role, MessageHandler onMessage, ErrorHandler onError);
    // Fire and forget; dropped silently while no connection is open. Throws nlohmann::json's
    // error when the message can't be encoded (invalid UTF-8).
    void sendSignal(const Json &message);
    // Harmless when nothing is open. Waits a bounded time for the close handshake.
    QCoro::Task<> closeSignaling();

    void setConnectTimeout(std::chrono::milliseconds timeout) { m_connectTimeout = timeout; }
    [[nodiscard]] bool isOpen() const { return m_isOpen; }

Q_SIGNALS:
    // An open connection ended without closeSignaling() (the server closed it, the network went):
    // the owner decides whether to connect again. Queued behind the socket's own events.
    void connectionLost();

private:
    using ConnectAttempt = detail::SignalingConnectAttempt;
    struct DeleteLater {
        void operator()(QObject *object) const;
    };

    [[nodiscard]] std::shared_ptr<ConnectAttempt> openSocket(const QString &sessionId, const QString &role,
                                                             MessageHandler onMessage, ErrorHandler onError);
    void onConnected(quint64 connection);
    void onSocketError(quint64 connection);
    void onDisconnected(quint64 connection);
    void receive(quint64 connection, const QString &text);
    void settleAttempt(const QString &error);

    std::unique_ptr<QWebSocket, DeleteLater> m_socket;
    QString m_baseUrl;
    std::shared_ptr<ConnectAttempt> m_attempt;
    // Bumped by every connect and close: handlers and awaits of an older connection see that a newer
    // one (or a close) superseded theirs.
    std::shared_ptr<const Preferences> m_preferences;
    quint64 m_newestConnection = 0;
    bool m_isOpen = false;
    QString m_role;
    MessageHandler m_onMessage;
    ErrorHandler m_onError;
    // The handlers of the connection being opened, installed once it is open.
    MessageHandler m_pendingOnMessage;
    ErrorHandler m_pendingOnError;
    std::chrono::milliseconds m_connectTimeout = kDefaultConnectTimeout;
    Liveness m_liveness;
};

} // namespace lumo
