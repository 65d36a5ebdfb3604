#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>

class QHttpServerRequest;
class QHttpServerResponder;
class QTcpSocket;

namespace lumo::devserver {

// Request lines go here: method, path and status only, never bodies or credentials.
Q_DECLARE_LOGGING_CATEGORY(lcDevServer)

using Json = nlohmann::ordered_json;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// A copy of what a handler needs from Qt's request: Qt reuses its request object for the next
// request on a keep-alive connection, so nothing may point into it once a reply is delayed.
struct HttpRequest {
    QByteArray method; // upper case: "GET", "POST", ...
    QString path; // decoded, without the query
    QString encodedPath; // as received: an encoded "/" stays inside its segment
    QString query; // as received, without '?'
    HeaderList headers; // names in lower case, in arrival order
    QByteArray body;
    QMap<QString, QString> params; // filled by the router from "<name>" segments

    [[nodiscard]] static HttpRequest fromQt(const QHttpServerRequest &request);

    [[nodiscard]] QByteArray header(const QByteArray &lowerCaseName) const;
    [[nodiscard]] QString param(const QString &name) const;
    [[nodiscard]] QString queryValue(const QString &key) const;
    [[nodiscard]] bool isWebSocketUpgrade() const;
    // The body as JSON; throws HttpError 400 when it is not valid JSON.
    [[nodiscard]] Json jsonBody() const;
};

struct HttpReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType;
    HeaderList headers;

    [[nodiscard]] static HttpReply json(int status, const Json &body);
    [[nodiscard]] static HttpReply noContent();
    [[nodiscard]] static HttpReply error(int status, const QString &message);
    [[nodiscard]] static HttpReply text(int status, const QByteArray &body);
};

// Thrown by handlers for a client mistake; the server turns it into {"message": ...}.
class HttpError final : public std::runtime_error {
public:
    HttpError(int status, const std::string &message);
    [[nodiscard]] int status() const { return m_status; }

private:
    int m_status = 400;
};

// Compact JSON text that never throws on invalid UTF-8 (request bodies come from outside).
[[nodiscard]] QByteArray dumpJson(const Json &value);
[[nodiscard]] std::string toStdString(const QByteArray &bytes);

// One request's way back to the client. Copies share the same exchange, so a handler can keep one
// in a timer or a queue and answer later; the first answer wins, later ones are ignored. A socket
// that went away in the meantime makes the answer a no-op. An exchange dropped unanswered gets 500.
class ReplyHandle final {
public:
    ReplyHandle(QHttpServerResponder &&responder, const HttpRequest &request);

    void send(const HttpReply &reply) const;
    void sendAfter(std::chrono::milliseconds delay, HttpReply reply) const;
    // Sends the head and reply.body as the start of a longer body, goes quiet for `pause` and then
    // sends `rest`: a transfer that stalls half-way, for clients' inactivity time-outs.
    void sendStalled(const HttpReply &reply, QByteArray rest, std::chrono::milliseconds pause) const;
    [[nodiscard]] bool isAnswered() const;

private:
    class Exchange;
    std::shared_ptr<Exchange> m_exchange;
};

// Writes a reply on a responder right now (used for refusals that Qt expects synchronously).
void writeReply(QHttpServerResponder &responder, const HttpReply &reply, const QByteArray &method, const QString &path,
                qint64 declaredLength = -1);

} // namespace lumo::devserver
