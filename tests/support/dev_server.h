#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QProcess;

namespace lumo::test {

// Runs the real lumo-devserver binary on a free loopback port for the length of a test and steers
// it through its "/__test/" control API. Every wait is bounded. The helpers spin a local event loop
// (fine in tests, never in product code); commands throw std::runtime_error when the server doesn't
// take them, queries report failure through their result.
class DevServer final {
public:
    enum class Mode {
        Test, // with --test: control API and test WebSocket routes
        Plain, // as the dev run starts it
    };

    // One request the server received, as /__test/requests reports it.
    struct Recorded {
        QByteArray method;
        QString path;
        QString encodedPath; // as sent: "%2F" inside a segment stays encoded
        QString query;
        QMap<QByteArray, QByteArray> headers; // lower-case names, Authorization included
        QByteArray body;

        // The body as JSON; a discarded value (is_discarded()) when it is not JSON.
        [[nodiscard]] nlohmann::ordered_json json() const;
    };

    // A reply that replaces the built-in route for method + exact path (query ignored).
    struct Script {
        QByteArray method = "GET";
        QString path;
        int status = 200;
        std::optional<nlohmann::ordered_json> body; // sent as JSON when set (a JSON null included)
        std::optional<QByteArray> rawBody; // sent as-is as text/plain when set
        int delayMs = 0;
        QMap<QByteArray, QByteArray> headers;
        // Sent byte for byte (images), application/octet-stream unless headers name a Content-Type.
        std::optional<QByteArray> binaryBody;
    };

    struct Response {
        int status = 0; // 0 when no HTTP answer came; `error` says why
        QByteArray body;
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QString error;

        [[nodiscard]] nlohmann::ordered_json json() const; // discarded value when not JSON
    };

    DevServer();
    ~DevServer();
    DevServer(const DevServer &) = delete;
    DevServer &operator=(const DevServer &) = delete;

    // Starts the binary (LUMO_DEVSERVER_PATH) with --port 0 and waits for its listening line.
    [[nodiscard]] bool start(Mode mode = Mode::Test, int timeoutMs = 10000);
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] QString errorString() const { return m_error; }

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] QString baseUrl() const;
    // baseUrl() + pathAndQuery, e.g. url("/api/x?a=1").
    [[nodiscard]] QUrl url(const QString &pathAndQuery) const;

    // `body` null means no body; use the Script overload to send a literal JSON null.
    void script(const QByteArray &method, const QString &path, int status, nlohmann::ordered_json body = nullptr,
                int delayMs = 0);
    void script(const Script &script);
    void reset();

    // Every request received since the last reset, in arrival order; only those for `path` if set.
    [[nodiscard]] QList<Recorded> requests(const QString &path = {});
    // Polls until at least `count` requests for `path` were received; false on timeout.
    [[nodiscard]] bool waitForRequests(const QString &path, int count, int timeoutMs = 5000);

    // One HTTP exchange with the server, redirects not followed.
    [[nodiscard]] Response send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
                                const QMap<QByteArray, QByteArray> &headers = {}, int timeoutMs = 10000);

    // A new remote session through the REST route; throws std::runtime_error when it fails.
    struct RemoteSession {
        QString sessionId;
        QString code;
        QString password;
    };
    [[nodiscard]] RemoteSession createRemoteSession(const QString &hostKey = QStringLiteral("test-host-key"));
    // {"host": connected, "viewer": connected, "offer": SDP or null, "hostIce": count} of a session
    // as the relay holds it; a discarded value when the session is unknown.
    [[nodiscard]] nlohmann::ordered_json remoteSessionState(const QString &sessionId);
    // Makes the signaling relay write one raw frame to `role`'s connection of a session, for frames
    // no well-behaved peer would send. Throws when that side has no open connection.
    void sendSignalingFrame(const QString &sessionId, const QString &role, const QByteArray &frame,
                            bool isBinary = false);

    // Cuts `role`'s signaling connections of a session as a network cut would. Throws when there is none.
    void dropSignaling(const QString &sessionId, const QString &role);

    // What the server printed on stdout after its listening line, so far.
    [[nodiscard]] QByteArray consoleOutput();

private:
    void stop();
    [[noreturn]] void fail(const QString &what) const;
    [[nodiscard]] QNetworkAccessManager &network();

    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QNetworkAccessManager> m_network;
    quint16 m_port = 0;
    QString m_error;
    QByteArray m_output;
};

} // namespace lumo::test
