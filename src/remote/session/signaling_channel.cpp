#include "remote/session/signaling_channel.h"

#include "core/build_info.h"
#include "core/api_client.h"
#include "core/async.h"
#include "core/log_rate_limiter.h"
#include "remote/session/remote_session_api.h"

#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

#include <qcoro/qcorosignal.h>

#include <exception>
#include <optional>
#include <utility>

namespace lumo {

Q_LOGGING_CATEGORY(lcSignaling, "lumo.remote.signaling")

namespace {

// A server that never answers the close handshake doesn't hold up the next connect for long.
constexpr std::chrono::milliseconds kCloseTimeout{2000};
// Signaling messages are a few kilobytes (an SDP); a peer can't make us buffer more than this.
constexpr quint64 kMaxMessageBytes = 1024 * 1024;

const char kCancelledText[] = "Signaling connection was closed before it was established";

void logInfo(const QString &line)
{
    qCInfo(lcSignaling).noquote() << line;
}

void logWarning(const QString &line)
{
    qCWarning(lcSignaling).noquote() << line;
}

// Lines about what a peer sent: a flood of bad input must not flood the log too.
LogRateLimiter &peerInputLog()
{
    static LogRateLimiter limiter;
    return limiter;
}

// A frame that could not be read or handled; rate-limited, since the other side decides how many come.
void logFrameError(const QString &problem)
{
    if (const auto line = peerInputLog().admit(QStringLiteral("frame"),
                                               QStringLiteral("[SignalingChannel] JSON parse error: ") + problem)) {
        logWarning(*line);
    }
}

// Callbacks belong to the owner; whatever they throw must not unwind through Qt's signal code.
void callErrorHandler(const SignalingChannel::ErrorHandler &handler, const QString &error)
{
    if (!handler) {
        return;
    }
    try {
        handler(error);
    } catch (...) {
        logWarning(QStringLiteral("[SignalingChannel] Error handler failed: ") +
                   describeException(std::current_exception()));
    }
}

} // namespace

namespace detail {

// One connect in progress: settles once, with an error text or none, or as cancelled. Shared by the
// channel and the awaiting coroutine so the coroutine can resume after the channel is gone.
class SignalingConnectAttempt final : public QObject {
    Q_OBJECT

public:
    explicit SignalingConnectAttempt(std::chrono::milliseconds timeout)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this, timeout] {
            settle(QStringLiteral("Connection timed out after %1 s").arg(timeout.count() / 1000.0));
        });
        m_timer.start(timeout);
    }

    void settle(std::optional<QString> error)
    {
        if (m_isSettled) {
            return;
        }
        m_isSettled = true;
        m_error = std::move(error);
        m_timer.stop();
        Q_EMIT settled();
    }
    void cancel()
    {
        if (!m_isSettled) {
            m_isCancelled = true;
            settle(QString::fromLatin1(kCancelledText));
        }
    }

    [[nodiscard]] bool isSettled() const { return m_isSettled; }
    [[nodiscard]] bool isCancelled() const { return m_isCancelled; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }

Q_SIGNALS:
    void settled();

private:
    QTimer m_timer;
    bool m_isSettled = false;
    bool m_isCancelled = false;
    std::optional<QString> m_error;
};

} // namespace detail

void SignalingChannel::DeleteLater::operator()(QObject *object) const
{
    // The socket may be the sender of the signal being handled right now.
    object->deleteLater();
}

SignalingChannel::SignalingChannel(QString baseUrl, std::shared_ptr<const Preferences> preferences, QObject *parent)
    : QObject(parent), m_baseUrl(std::move(baseUrl)), m_preferences(std::move(preferences))
{
}

SignalingChannel::~SignalingChannel()
{
    // The awaiting coroutine resumes on a later event-loop turn (QCoro queues it), never inside
    // this destructor, and sees the cancel before touching anything of ours.
    if (m_attempt) {
        m_attempt->cancel();
    }
    if (m_socket) {
        disconnect(m_socket.get(), nullptr, this, nullptr);
        m_socket->abort();
    }
}

bool SignalingChannel::isValidSessionId(const QString &sessionId)
{
    return isPlainSessionId(sessionId);
}

QUrl SignalingChannel::buildSignalingUrl(const QString &baseUrl, const QString &sessionId, const QString &role)
{
    if (!isValidSessionId(sessionId)) {
        return {};
    }
    QString base = baseUrl;
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    if (base.isEmpty()) {
        base = QString::fromUtf8(build::kDefaultBaseUrl);
    }
    const QUrl parsed(base);
    QString scheme = parsed.scheme();
    if (scheme == QLatin1String("https")) {
        scheme = QStringLiteral("wss");
    } else if (scheme == QLatin1String("http")) {
        scheme = QStringLiteral("ws");
    }

    QUrl url;
    url.setScheme(scheme);
    url.setHost(parsed.host());
    if (parsed.port() != -1) {
        url.setPort(parsed.port());
    }
    url.setPath(QStringLiteral("/ws/remote/") + QString::fromLatin1(QUrl::toPercentEncoding(sessionId)),
                QUrl::TolerantMode);
    url.setQuery(QStringLiteral("role=") + QString::fromLatin1(QUrl::toPercentEncoding(role)), QUrl::TolerantMode);
    return url;
}

QCoro::Task<> SignalingChannel::connectSignaling(QString sessionId, QString role, MessageHandler onMessage,
                                                 ErrorHandler onError)
{
    const Liveness::Token alive = m_liveness.token();
    co_await closeSignaling();
    if (!alive) {
        throw SignalingError(kCancelledText);
    }

    const std::shared_ptr<ConnectAttempt> attempt = openSocket(sessionId, role, std::move(onMessage), onError);
    const quint64 connection = m_newestConnection;
    if (!attempt->isSettled()) {
        co_await qCoro(attempt.get(), &ConnectAttempt::settled);
    }
    // The resume is queued after the attempt settles: the channel may have been destroyed, closed or
    // reconnected in between, and then neither the outcome nor onError belong to anyone any more.
    if (attempt->isCancelled() || !alive || m_newestConnection != connection) {
        throw SignalingError(kCancelledText);
    }
    if (!attempt->error()) {
        co_return;
    }

    const QString error = *attempt->error();
    logWarning(QStringLiteral("[SignalingChannel] WebSocket connection failed: ") + error);
    callErrorHandler(onError, error);
    // The error handler may have dropped the channel or started another connect.
    if (alive && m_newestConnection == connection) {
        co_await closeSignaling();
    }
    throw SignalingError(error.toStdString());
}

std::shared_ptr<SignalingChannel::ConnectAttempt> SignalingChannel::openSocket(const QString &sessionId,
                                                                               const QString &role,
                                                                               MessageHandler onMessage,
                                                                               ErrorHandler onError)
{
    const quint64 connection = ++m_newestConnection;
    auto attempt = std::make_shared<ConnectAttempt>(m_connectTimeout);
    // The id itself stays out of the error: it is whatever the server sent.
    if (!isValidSessionId(sessionId)) {
        attempt->settle(QStringLiteral("Invalid session id"));
        return attempt;
    }
    const QUrl url = buildSignalingUrl(apiBaseUrl(m_preferences.get(), m_baseUrl), sessionId, role);
    logInfo(QStringLiteral("[SignalingChannel] Connecting to ") + url.toString());
    if (!url.isValid() || url.host().isEmpty()) {
        attempt->settle(QStringLiteral("Invalid signaling address"));
        return attempt;
    }

    m_socket.reset(new QWebSocket());
    QWebSocket *socket = m_socket.get();
    // Both: Qt buffers a whole frame before it checks the message size.
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    m_attempt = attempt;
    m_role = role;
    m_pendingOnMessage = std::move(onMessage);
    m_pendingOnError = std::move(onError);

    connect(socket, &QWebSocket::connected, this, [this, connection] { onConnected(connection); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, connection](QAbstractSocket::SocketError) { onSocketError(connection); });
    connect(socket, &QWebSocket::disconnected, this, [this, connection] { onDisconnected(connection); });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, connection](const QString &text) { receive(connection, text); });
    // Binary frames are not part of the protocol: nothing listens for them.

    // No sub-protocol and no extra header: the access token stays off this connection.
    socket->open(QNetworkRequest(url));
    return attempt;
}

void SignalingChannel::settleAttempt(const QString &error)
{
    if (const std::shared_ptr<ConnectAttempt> attempt = std::exchange(m_attempt, {})) {
        attempt->settle(error.isNull() ? std::nullopt : std::optional<QString>(error));
    }
}

void SignalingChannel::onConnected(quint64 connection)
{
    if (connection != m_newestConnection || !m_attempt || m_attempt->isSettled()) {
        return;
    }
    // Subscribed right here, before the connect's awaiter resumes (a queued step), so a frame that
    // follows the handshake at once (the server's "snapshot") is not lost.
    m_isOpen = true;
    m_onMessage = std::exchange(m_pendingOnMessage, {});
    m_onError = std::exchange(m_pendingOnError, {});
    logInfo(QStringLiteral("[SignalingChannel] WebSocket connected (%1)").arg(m_role));
    settleAttempt({});
}

void SignalingChannel::onSocketError(quint64 connection)
{
    if (connection != m_newestConnection || !m_socket) {
        return;
    }
    const QString error = m_socket->errorString();
    if (!m_isOpen) {
        settleAttempt(error);
        return;
    }
    // A server that simply ends the connection is the end of the stream, not an error.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError) {
        return;
    }
    logWarning(QStringLiteral("[SignalingChannel] Stream error: ") + error);
    const ErrorHandler handler = m_onError;
    callErrorHandler(handler, error);
}

void SignalingChannel::onDisconnected(quint64 connection)
{
    if (connection != m_newestConnection) {
        return;
    }
    if (!m_isOpen) {
        settleAttempt(m_socket && m_socket->error() != QAbstractSocket::UnknownSocketError
                          ? m_socket->errorString()
                          : QStringLiteral("Connection closed during the handshake"));
        return;
    }
    logInfo(QStringLiteral("[SignalingChannel] Stream closed"));
    m_isOpen = false;
    m_onMessage = {};
    m_onError = {};
    // Queued: the owner may close or reconnect this channel, which must not happen inside the
    // socket's own signal.
    QMetaObject::invokeMethod(
        this,
        [this, connection] {
            if (connection == m_newestConnection) {
                Q_EMIT connectionLost();
            }
        },
        Qt::QueuedConnection);
}

void SignalingChannel::receive(quint64 connection, const QString &text)
{
    if (connection != m_newestConnection || !m_isOpen) {
        return;
    }
    try {
        const QByteArray utf8 = text.toUtf8();
        const Json message = parseJson(utf8);
        if (message.is_discarded()) {
            logFrameError(QStringLiteral("invalid or too deeply nested JSON"));
            return;
        }
        if (!message.is_object()) {
            return;
        }
        QString type = QStringLiteral("null");
        if (const auto it = message.find("type"); it != message.end()) {
            if (!it->is_string()) {
                throw SignalingError("\"type\" is not text");
            }
            type = toQString(it->get_ref<const std::string &>());
        }
        logInfo(QStringLiteral("[SignalingChannel] Received: type=") + type);
        // A copy: the handler may close or destroy this channel.
        const MessageHandler handler = m_onMessage;
        if (handler) {
            handler(message);
        }
    } catch (...) {
        logFrameError(describeException(std::current_exception()));
    }
}

void SignalingChannel::sendSignal(const Json &message)
{
    const std::string text = message.dump();
    const auto type = message.is_object() ? message.find("type") : message.end();
    const QString typeName = message.is_object() && type != message.end() && type->is_string()
                                 ? toQString(type->get_ref<const std::string &>())
                                 : QStringLiteral("null");
    logInfo(QStringLiteral("[SignalingChannel] Sending: type=") + typeName);
    if (m_isOpen && m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->sendTextMessage(toQString(text));
        // On the wire now rather than at the next turn of the event loop: what the caller does
        // next (a consent followed by the share's set-up) may keep the loop busy for a while.
        m_socket->flush();
    }
}

QCoro::Task<> SignalingChannel::closeSignaling()
{
    ++m_newestConnection;
    if (const std::shared_ptr<ConnectAttempt> attempt = std::exchange(m_attempt, {})) {
        attempt->cancel();
    }
    m_isOpen = false;
    m_onMessage = {};
    m_onError = {};
    m_pendingOnMessage = {};
    m_pendingOnError = {};

    // From here on only locals: the channel may be destroyed while the close handshake runs.
    std::unique_ptr<QWebSocket, DeleteLater> socket = std::move(m_socket);
    if (!socket) {
        co_return;
    }
    disconnect(socket.get(), nullptr, this, nullptr);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->close();
        if (socket->state() != QAbstractSocket::UnconnectedState) {
            co_await qCoro(socket.get(), &QWebSocket::disconnected, kCloseTimeout);
        }
    }
    socket->abort();
}

} // namespace lumo

#include "signaling_channel.moc"
