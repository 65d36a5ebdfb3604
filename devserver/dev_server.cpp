/*
 * Serves the REST API and WebSocket connections on one port, and in test mode lets tests script
 * and observe the traffic. Qt hands each request to handleRequest: plain ones go through answer to
 * the routers, while an upgrade is checked by acceptsUpgrade and then either completed by Qt and
 * picked up in takeWebSocketConnections or refused in missingHandler. Handlers share m_state, and
 * the signaling relay works on that same state. Routes are registered in the constructor, before
 * listenOnLoopback is called.
 */
#include "dev_server.h"

#include "api_routes.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace lumo::devserver {

DevServer::DevServer(Mode mode, QObject *parent) : QAbstractHttpServer(parent), m_mode(mode)
{
    // Qt 6.4 only offers upgrades to handleRequest while this signal has a receiver.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &DevServer::takeWebSocketConnections);

    addSettingsRoutes(m_router, m_state);
    addDiagnosticsRoutes(m_router, m_state);
    addSessionRoutes(m_router, m_state);
    addAuthRoutes(m_router, m_state);
    addDashboardRoutes(m_router, m_state);
    addDownloadRoutes(m_router);
    addFeedbackRoutes(m_router, m_state);
    addUpdateRoutes(m_router, m_state);
    addSignalingRoutes();

    // Comes after addSignalingRoutes because the control handlers use m_signalingRelay. In other
    // modes m_controlRouter stays empty and answer skips it.
    if (isTestMode()) {
        addControlRoutes();
        addTestWebSocketRoutes();
    }
}

// Binds the IPv4 loopback address only, so other machines cannot connect. Port 0 lets the system
// pick one; the result is the port in use, or 0 on failure.
quint16 DevServer::listenOnLoopback(quint16 port)
{
    return listen(QHostAddress(QHostAddress::LocalHost), port);
}

// Routes are searched in the order they were added and the first match wins. An empty filter
// accepts every request on the path.
void DevServer::addWebSocketRoute(const QString &pathPrefix, WebSocketHandler handler, WebSocketFilter filter)
{
    m_webSocketRoutes.push_back(WebSocketRoute{pathPrefix, std::move(handler), std::move(filter)});
}

void DevServer::addSignalingRoutes()
{
    // Parented to the server, which therefore deletes it. The filter below asks the relay before
    // the handshake, so a refused client gets an HTTP answer instead of a socket that closes at
    // once.
    m_signalingRelay = new SignalingRelay(m_state, this);
    addWebSocketRoute(
        QString::fromLatin1(SignalingRelay::kPathPrefix),
        [this](std::unique_ptr<QWebSocket> socket, const QString &path, const QUrlQuery &query) {
            m_signalingRelay->take(std::move(socket), path, query);
        },
        [this](const QString &path, const QUrlQuery &query) { return m_signalingRelay->accepts(path, query); });
}

void DevServer::addControlRoutes()
{
    addAuthControlRoutes(m_controlRouter, m_state);
    addUpdateControlRoutes(m_controlRouter, m_state);
    m_controlRouter.post(QStringLiteral("/__test/script"), [this](const HttpRequest &request) {
        m_testControl.addScript(request.jsonBody());
        return HttpReply::noContent();
    });
    m_controlRouter.get(QStringLiteral("/__test/requests"), [this](const HttpRequest &request) {
        return HttpReply::json(200, m_testControl.recordedRequests(request.queryValue(QStringLiteral("path"))));
    });
    m_controlRouter.post(QStringLiteral("/__test/reset"), [this](const HttpRequest &) {
        // Scripts and recordings go first, then the relay closes its connections while m_state
        // still holds their sessions, and only then is the state cleared.
        m_testControl.reset();
        m_signalingRelay->closeAll();
        m_state.reset();
        return HttpReply::noContent();
    });
    // What the relay holds for a session, so a test can wait until it has taken a host's frames.
    m_controlRouter.get(QStringLiteral("/__test/sessions/<id>"), [this](const HttpRequest &request) {
        const auto it = m_state.remoteSessions.find(request.param(QStringLiteral("id")).toStdString());
        if (it == m_state.remoteSessions.end()) {
            return HttpReply::error(404, QStringLiteral("No such session"));
        }
        const RemoteSession &session = it->second;
        // The viewers list can hold null entries, so its size does not tell whether a viewer is
        // connected; one non-null entry is needed.
        return HttpReply::json(200, Json{
                                        {"host", !session.host.isNull()},
                                        {"viewer", std::any_of(session.viewers.begin(), session.viewers.end(),
                                                               [](const auto &viewer) { return !viewer.isNull(); })},
                                        {"admittedViewer", !session.admittedViewer.isNull()},
                                        {"offer", session.offer ? Json(*session.offer) : Json(nullptr)},
                                        {"hostIce", session.hostIce.size()},
                                    });
    });
    // Writes one raw frame to a side of a session, as if the relay had sent it:
    // {"role": "host"|"viewer", "text": "..."} or {"role": ..., "binaryBase64": "..."}.
    m_controlRouter.post(QStringLiteral("/__test/sessions/<id>/frame"), [this](const HttpRequest &request) {
        const Json body = request.jsonBody();
        // Yields nothing for a body that is no object, a missing key or a value that is no string,
        // so the check below treats all three as not given.
        const auto field = [&body](const char *key) -> std::optional<std::string> {
            const auto it = body.is_object() ? body.find(key) : body.end();
            return it != body.end() && it->is_string() ? std::optional<std::string>(it->get<std::string>())
                                                       : std::nullopt;
        };
        const auto role = field("role");
        const auto text = field("text");
        const auto binary = field("binaryBase64");
        // The two flags are equal when both or neither are given, so exactly one of text and
        // binaryBase64 passes.
        if (!role || text.has_value() == binary.has_value()) {
            throw HttpError(400, "frame: give \"role\" and one of \"text\" or \"binaryBase64\"");
        }
        const QByteArray frame =
            text ? QByteArray::fromStdString(*text) : QByteArray::fromBase64(QByteArray::fromStdString(*binary));
        // The last argument is true just when the frame came from binaryBase64.
        const bool sent = m_signalingRelay->sendRawFrame(request.param(QStringLiteral("id")).toStdString(),
                                                         QString::fromStdString(*role), frame, !text);
        return sent ? HttpReply::noContent() : HttpReply::error(404, QStringLiteral("No such connection"));
    });
    // Cuts a side's signaling connections without a close handshake: {"role": "host"|"viewer"}.
    m_controlRouter.post(QStringLiteral("/__test/sessions/<id>/drop"), [this](const HttpRequest &request) {
        const Json body = request.jsonBody();
        const auto role = body.is_object() ? body.find("role") : body.end();
        if (role == body.end() || !role->is_string()) {
            throw HttpError(400, "drop: give \"role\"");
        }
        const bool dropped = m_signalingRelay->dropConnections(request.param(QStringLiteral("id")).toStdString(),
                                                               QString::fromStdString(role->get<std::string>()));
        return dropped ? HttpReply::noContent() : HttpReply::error(404, QStringLiteral("No such connection"));
    });
}

void DevServer::addTestWebSocketRoutes()
{
    // Proves the upgrade plumbing end to end without any product protocol on top.
    addWebSocketRoute(QStringLiteral("/__test/ws-echo"),
                      [this](std::unique_ptr<QWebSocket> socket, const QString &, const QUrlQuery &) {
                          // Ownership moves from the unique_ptr to the server as QObject parent,
                          // so the socket outlives this handler and goes at the latest with the
                          // server.
                          QWebSocket *echo = socket.release();
                          echo->setParent(this);
                          connect(echo, &QWebSocket::textMessageReceived, echo,
                                  [echo](const QString &message) { echo->sendTextMessage(message); });
                          connect(echo, &QWebSocket::disconnected, echo, &QObject::deleteLater);
                          // A client that left before the connect above will not emit disconnected
                          // again, so its socket is released here. A second deleteLater on the
                          // same object is harmless.
                          if (echo->state() != QAbstractSocket::ConnectedState) {
                              echo->deleteLater();
                          }
                      });
}

bool DevServer::handleRequest(const QHttpServerRequest &qtRequest, QTcpSocket *socket)
{
    const HttpRequest request = HttpRequest::fromQt(qtRequest);

    if (request.isWebSocketUpgrade()) {
        // Upgrades never reach answer, so they are recorded here, whether accepted or refused.
        if (isTestMode()) {
            m_testControl.record(request);
        }
        // true hands the connection to Qt's WebSocket server without an answer; false makes Qt
        // call missingHandler, which refuses it.
        return acceptsUpgrade(request);
    }

    // Created outside the try block so that the catch branches can still answer through it.
    const ReplyHandle reply(makeResponder(qtRequest, socket), request);
    try {
        answer(request, reply);
    } catch (const HttpError &error) {
        reply.send(HttpReply::error(error.status(), QString::fromUtf8(error.what())));
    } catch (const nlohmann::json::exception &error) {
        // nlohmann's exception derives from std::exception, so this branch must stand before the
        // general one, or a malformed body would be answered with 500 instead of 400.
        reply.send(HttpReply::error(400, QString::fromUtf8(error.what())));
    } catch (const std::exception &error) {
        reply.send(HttpReply::error(500, QString::fromUtf8(error.what())));
    } catch (...) {
        reply.send(HttpReply::error(500, QStringLiteral("Internal error")));
    }
    // Always handled: every non-upgrade request gets its answer from us, now or later.
    return true;
}

bool DevServer::acceptsUpgrade(const HttpRequest &request) const
{
    // A scripted path is refused even if a route exists, because only the refusal leads to
    // missingHandler, which sends the scripted reply.
    if (isTestMode() && m_testControl.findScript(request.method, request.path) != nullptr) {
        return false;
    }
    if (request.method != "GET") {
        return false;
    }
    const WebSocketRoute *route = findWebSocketRoute(request.path);
    return route != nullptr && (!route->filter || route->filter(request.path, QUrlQuery(request.query)));
}

// The order sets the priority: control routes, then scripts, then the real routes. A script can
// thus replace any real endpoint, WebSocket paths included, but not a control route.
void DevServer::answer(const HttpRequest &request, const ReplyHandle &reply)
{
    if (isTestMode()) {
        if (m_controlRouter.dispatch(request, reply)) {
            return;
        }
        // Comes after the control dispatch, so a test's own control calls do not show up among the
        // recorded requests, while scripted and unknown paths do.
        m_testControl.record(request);
        if (const ScriptedReply *scripted = m_testControl.findScript(request.method, request.path)) {
            reply.sendAfter(scripted->delay, scripted->reply);
            return;
        }
    }
    // A plain request to a WebSocket path gets 400 with the reason, rather than the 404 of an
    // unknown path.
    if (findWebSocketRoute(request.path) != nullptr) {
        reply.send(HttpReply::error(400, QStringLiteral("This path only takes WebSocket upgrades")));
        return;
    }
    if (!m_router.dispatch(request, reply)) {
        reply.send(HttpReply::error(404, QStringLiteral("Not found")));
    }
}

// Writes the refusal after handleRequest returned false. Without a script the answer is 404,
// whether the path, the method or the route's filter was the cause.
void DevServer::missingHandler(const QHttpServerRequest &qtRequest, QTcpSocket *socket)
{
    try {
        const HttpRequest request = HttpRequest::fromQt(qtRequest);
        QHttpServerResponder responder = makeResponder(qtRequest, socket);
        // A scripted refusal of an upgrade ignores its delay: the connection closes after this returns.
        const ScriptedReply *scripted = isTestMode() ? m_testControl.findScript(request.method, request.path) : nullptr;
        writeReply(responder,
                   scripted != nullptr ? scripted->reply : HttpReply::error(404, QStringLiteral("Not found")),
                   request.method, request.path);
    } catch (const std::exception &error) {
        qCWarning(lcDevServer) << "refusing a request failed:" << error.what();
    }
}

void DevServer::takeWebSocketConnections()
{
    // One signal may find several connections waiting, so the queue is emptied each time.
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        if (!socket) {
            continue;
        }
        // Qt keeps the upgrade request's path and query in the socket's request URL.
        const QUrl url = socket->requestUrl();
        const QString path = url.path();
        // Qt passes on only the socket, not the route acceptsUpgrade found, so the lookup is
        // repeated.
        const WebSocketRoute *route = findWebSocketRoute(path);
        qCInfo(lcDevServer).noquote() << "GET" << path << (route != nullptr ? "101 (websocket)" : "closed (no route)");
        if (route == nullptr) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("No such path"));
            // Hands the socket from the unique_ptr to the event loop, which deletes it after this
            // slot has returned.
            socket.release()->deleteLater();
            continue;
        }
        try {
            // The handler takes ownership of the socket; path and url are copies and stay usable.
            // An exception is logged here so that the remaining connections still get their turn.
            route->handler(std::move(socket), path, QUrlQuery(url));
        } catch (const std::exception &error) {
            qCWarning(lcDevServer) << "WebSocket handler for" << path << "failed:" << error.what();
        }
    }
}

// Matches whole path segments: "/__test/ws-echo" takes itself and "/__test/ws-echo/a", but not
// "/__test/ws-echoes". Returns nullptr when nothing matches.
const DevServer::WebSocketRoute *DevServer::findWebSocketRoute(const QString &path) const
{
    for (const WebSocketRoute &route : m_webSocketRoutes) {
        if (path == route.prefix) {
            return &route;
        }
        const QString base = route.prefix.endsWith(QLatin1Char('/')) ? route.prefix : route.prefix + QLatin1Char('/');
        // Something must follow the slash. For the prefix "/__test/ws-echo" the base has 16
        // characters, so "/__test/ws-echo/" with its 16 is no match.
        if (path.size() > base.size() && path.startsWith(base)) {
            return &route;
        }
    }
    return nullptr;
}

} // namespace lumo::devserver
