/*
 * Turns Qt's request into an independent copy, builds replies and writes them to the client's
 * socket, at once or from a timer. Copies of a ReplyHandle share one Exchange, which owns the
 * responder and the flag that makes an answer count once. Answers given through a handle pass
 * through Exchange::send, which sets the flag, checks the connection and calls writeReply. The
 * delayed part of a stalled reply is the exception: it goes straight to the socket, because the
 * head has already announced its length.
 */
#include "http_exchange.h"

#include "core/json_depth.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

namespace lumo::devserver {

Q_LOGGING_CATEGORY(lcDevServer, "lumo.devserver")

namespace {

// The router compares these names with the upper-case methods of its routes, so their spelling
// decides which routes can match.
QByteArray methodName(QHttpServerRequest::Method method)
{
    using Method = QHttpServerRequest::Method;
    switch (method) {
    case Method::Get:
        return "GET";
    case Method::Put:
        return "PUT";
    case Method::Delete:
        return "DELETE";
    case Method::Post:
        return "POST";
    case Method::Head:
        return "HEAD";
    case Method::Options:
        return "OPTIONS";
    case Method::Patch:
        return "PATCH";
    case Method::Connect:
        return "CONNECT";
    case Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

// HTTP gives 1xx, 204 and 304 responses no body. On a kept-alive connection the client would take
// stray body bytes for the start of the next response.
bool statusHasBody(int status)
{
    return status >= 200 && status != 204 && status != 304;
}

} // namespace

HttpRequest HttpRequest::fromQt(const QHttpServerRequest &request)
{
    HttpRequest copy;
    copy.method = methodName(request.method());
    copy.path = request.url().path();
    copy.encodedPath = request.url().path(QUrl::FullyEncoded);
    copy.query = request.url().query(QUrl::FullyEncoded);
    const auto headers = request.headers();
    copy.headers.reserve(headers.size());
    for (const auto &[name, value] : headers) {
        // Lower-cased once here because header() compares names byte for byte.
        copy.headers.append({name.toLower(), value});
    }
    copy.body = request.body();
    return copy;
}

// The first of several headers with the same name wins. A missing header and one with an empty
// value both give an empty result.
QByteArray HttpRequest::header(const QByteArray &lowerCaseName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerCaseName) {
            return value;
        }
    }
    return {};
}

QString HttpRequest::param(const QString &name) const
{
    return params.value(name);
}

// The query is split while still encoded and the value decoded afterwards, so "a=b%26c" gives
// "b&c" for "a" instead of breaking at the "&".
QString HttpRequest::queryValue(const QString &key) const
{
    return QUrlQuery(query).queryItemValue(key, QUrl::FullyDecoded);
}

bool HttpRequest::isWebSocketUpgrade() const
{
    return header("upgrade").trimmed().compare("websocket", Qt::CaseInsensitive) == 0;
}

Json HttpRequest::jsonBody() const
{
    Json parsed = lumo::parseBoundedJson<Json>(body.cbegin(), body.cend());
    // The parser reports failure through a discarded value, which has to be caught here before a
    // handler uses it as data.
    if (parsed.is_discarded()) {
        throw HttpError(400, "Request body is not valid JSON or nests too deep");
    }
    return parsed;
}

HttpReply HttpReply::json(int status, const Json &body)
{
    return HttpReply{status, dumpJson(body), "application/json", {}};
}

HttpReply HttpReply::noContent()
{
    return HttpReply{204, {}, {}, {}};
}

HttpReply HttpReply::error(int status, const QString &message)
{
    return json(status, Json{{"message", message.toStdString()}});
}

HttpReply HttpReply::text(int status, const QByteArray &body)
{
    return HttpReply{status, body, "text/plain; charset=utf-8", {}};
}

HttpError::HttpError(int status, const std::string &message) : std::runtime_error(message), m_status(status)
{
}

// The replace handler puts U+FFFD where bytes aren't valid UTF-8; the library's default handler
// would throw. An indent of -1 keeps the text on one line.
QByteArray dumpJson(const Json &value)
{
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The explicit length keeps bytes that follow an embedded NUL, where a plain C string conversion
// would stop.
std::string toStdString(const QByteArray &bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Writes in wire order: status line, headers, blank line, body. A negative `declaredLength` means
// that the body is complete as it stands.
void writeReply(QHttpServerResponder &responder, const HttpReply &reply, const QByteArray &method, const QString &path,
                qint64 declaredLength)
{
    QTcpSocket *socket = responder.socket();
    qCInfo(lcDevServer).noquote() << method << path << reply.status;
    if (socket == nullptr || socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    // The status line is written here rather than by the responder: for a code outside its own table
    // Qt 6.4 writes "HTTP/1.1 299" without the space that must follow the code, and scripts use any code.
    socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n");
    const bool hasBody = statusHasBody(reply.status);
    // A content type among the reply's own headers takes precedence over `contentType`; writing
    // both would send the header twice.
    const bool hasOwnContentType = std::any_of(reply.headers.cbegin(), reply.headers.cend(), [](const auto &header) {
        return header.first.compare("content-type", Qt::CaseInsensitive) == 0;
    });
    if (hasBody && !hasOwnContentType && !reply.contentType.isEmpty()) {
        responder.writeHeader("Content-Type", reply.contentType);
    }
    for (const auto &[name, value] : reply.headers) {
        responder.writeHeader(name, value);
    }
    if (hasBody) {
        // The declared length can only raise the value: for a 12-byte body, -1 gives 12 and 50
        // gives 50, which leaves the client waiting for 38 more bytes.
        responder.writeHeader("Content-Length",
                              QByteArray::number(std::max<qint64>(declaredLength, reply.body.size())));
        responder.writeBody(reply.body);
    } else {
        // Even an empty body has to be written, since this call ends the header block with its
        // blank line.
        responder.writeBody(QByteArray());
    }
}

class ReplyHandle::Exchange final {
public:
    Exchange(QHttpServerResponder &&responder, const HttpRequest &request)
        : m_responder(std::move(responder)), m_socket(m_responder.socket()), m_method(request.method),
          m_path(request.path)
    {
    }

    // Runs when the last handle copy is gone, including one held by a timer that was dropped. A
    // connected client then gets a 500 instead of waiting for an answer that can't come.
    ~Exchange()
    {
        if (m_answered) {
            return;
        }
        if (isClientConnected()) {
            send(HttpReply::error(500, QStringLiteral("The handler gave no reply")));
        } else {
            qCInfo(lcDevServer).noquote() << m_method << m_path << "(client left before the reply)";
        }
    }

    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    void send(const HttpReply &reply, qint64 declaredLength = -1)
    {
        if (m_answered) {
            return;
        }
        // Set before the connection check, so an answer that comes after the client left still
        // counts as given and the destructor doesn't log the request again.
        m_answered = true;
        // Qt deletes the request with the connection; the responder may only be used while it lasts.
        if (!isClientConnected()) {
            qCInfo(lcDevServer).noquote() << m_method << m_path << reply.status << "(client gone)";
            return;
        }
        writeReply(m_responder, reply, m_method, m_path, declaredLength);
    }

    [[nodiscard]] bool isAnswered() const { return m_answered; }
    [[nodiscard]] QTcpSocket *socket() const { return m_socket.data(); }

private:
    // The QPointer turns null when the socket object is deleted; the state test covers an object
    // that outlives its connection.
    [[nodiscard]] bool isClientConnected() const
    {
        return !m_socket.isNull() && m_socket->state() == QAbstractSocket::ConnectedState;
    }

    // Must stay declared before `m_socket`: members are initialised in declaration order, and the
    // constructor reads the socket from this responder.
    QHttpServerResponder m_responder;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_method;
    QString m_path;
    bool m_answered = false;
};

ReplyHandle::ReplyHandle(QHttpServerResponder &&responder, const HttpRequest &request)
    : m_exchange(std::make_shared<Exchange>(std::move(responder), request))
{
}

void ReplyHandle::send(const HttpReply &reply) const
{
    m_exchange->send(reply);
}

// The waiting lambda holds a share of the exchange, so the handler may drop its own handle without
// setting off the destructor's 500.
void ReplyHandle::sendAfter(std::chrono::milliseconds delay, HttpReply reply) const
{
    QTcpSocket *socket = m_exchange->socket();
    // A delay of zero or less answers within this call. A missing socket also goes through send,
    // which logs the lost client.
    if (socket == nullptr || delay.count() <= 0) {
        send(reply);
        return;
    }
    // The socket is the timer's context: when the client disconnects first, the answer is dropped.
    QTimer::singleShot(delay, socket, [exchange = m_exchange, reply = std::move(reply)] { exchange->send(reply); });
}

void ReplyHandle::sendStalled(const HttpReply &reply, QByteArray rest, std::chrono::milliseconds pause) const
{
    // The head announces both parts: with 100 bytes in the body and 200 in `rest` it says 300, so
    // the client knows after the first part that the transfer isn't finished.
    m_exchange->send(reply, reply.body.size() + rest.size());
    if (QTcpSocket *socket = m_exchange->socket(); socket != nullptr) {
        // The socket is the timer's context: a client that gave up takes the rest with it.
        QTimer::singleShot(pause, socket, [socket, rest = std::move(rest)] { socket->write(rest); });
    }
}

bool ReplyHandle::isAnswered() const
{
    return m_exchange->isAnswered();
}

} // namespace lumo::devserver
