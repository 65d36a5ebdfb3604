#pragma once

#include "router.h"
#include "server_state.h"
#include "signaling_relay.h"
#include "test_control.h"

#include <QAbstractHttpServer>
#include <QString>
#include <QUrlQuery>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <vector>

namespace lumo::devserver {

// The in-memory backend: REST routes and WebSocket endpoints on one loopback port. Everything runs
// on the thread that owns it. In test mode "/__test/..." lets a test script replies, read the
// requests it received and reset the state.
class DevServer final : public QAbstractHttpServer {
    Q_OBJECT

public:
    enum class Mode { Normal, Test };

    // Takes over an upgraded connection; `path` is the decoded request path, `query` its query.
    using WebSocketHandler =
        std::function<void(std::unique_ptr<QWebSocket> socket, const QString &path, const QUrlQuery &query)>;
    // Decides at upgrade time whether the route takes this path and query; a refusal is a 404.
    using WebSocketFilter = std::function<bool(const QString &path, const QUrlQuery &query)>;

    explicit DevServer(Mode mode, QObject *parent = nullptr);

    // 127.0.0.1 only, never another interface. Port 0 picks a free one. Returns the port, 0 on failure.
    [[nodiscard]] quint16 listenOnLoopback(quint16 port);

    // Upgrades to `pathPrefix` itself or to a path below it ("/ws/remote" takes "/ws/remote/abc").
    void addWebSocketRoute(const QString &pathPrefix, WebSocketHandler handler, WebSocketFilter filter = {});

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    // Qt 6.4 calls this only for upgrade requests that handleRequest turned down, and closes the
    // connection right after it returns: the answer has to be written synchronously.
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct WebSocketRoute {
        QString prefix;
        WebSocketHandler handler;
        WebSocketFilter filter;
    };

    void addControlRoutes();
    void addSignalingRoutes();
    void addTestWebSocketRoutes();
    [[nodiscard]] bool acceptsUpgrade(const HttpRequest &request) const;
    void answer(const HttpRequest &request, const ReplyHandle &reply);
    void takeWebSocketConnections();
    [[nodiscard]] const WebSocketRoute *findWebSocketRoute(const QString &path) const;
    [[nodiscard]] bool isTestMode() const { return m_mode == Mode::Test; }

    Mode m_mode = Mode::Normal;
    ServerState m_state;
    Router m_router;
    Router m_controlRouter;
    TestControl m_testControl;
    SignalingRelay *m_signalingRelay = nullptr; // a child
    std::vector<WebSocketRoute> m_webSocketRoutes;
};

} // namespace lumo::devserver
