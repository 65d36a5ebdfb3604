/*
 * Starts the backend as a child process, learns its port from the line it prints, and drives it
 * over HTTP. start() must succeed first: until it has stored a port, send() answers with an error
 * instead of connecting. The control calls, the session calls and a test's own exchanges all go
 * through send(), which blocks in a local event loop until the reply or a timeout. Commands pass a
 * refusal to fail(), which throws; waitForRequests() turns that exception into false and an error
 * text. stop() clears the port, so the object can be started again.
 */
#include "support/dev_server.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <stdexcept>

#include <sys/prctl.h>

namespace lumo::test {

namespace {

using Json = nlohmann::ordered_json;

// Bounds one exchange with the control API or the session route, whatever time-out the caller has
// for its own wait.
constexpr int kControlTimeoutMs = 10000;
constexpr int kPollIntervalMs = 20;

// The last argument turns exceptions off: text that is not JSON gives a discarded value, which
// callers test for.
Json parseJson(const QByteArray &text)
{
    return Json::parse(text.cbegin(), text.cend(), nullptr, false);
}

// Compact output. Bytes that are not valid UTF-8 become the replacement character, where the
// default handler would throw.
QByteArray toBytes(const Json &value)
{
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A missing key, a value that is not a string, and an `object` that is no JSON object at all (a
// discarded reply, say) give empty bytes, so callers may read fields before they check the reply.
QByteArray bytesOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return {};
    }
    return QByteArray::fromStdString(it->get<std::string>());
}

} // namespace

Json DevServer::Recorded::json() const
{
    return parseJson(body);
}

Json DevServer::Response::json() const
{
    return parseJson(body);
}

// Defined here because the header only forward-declares QProcess and QNetworkAccessManager, and
// the unique_ptr members need the complete types.
DevServer::DevServer() = default;

DevServer::~DevServer()
{
    stop();
}

bool DevServer::start(Mode mode, int timeoutMs)
{
    // A second start() replaces the running server, and its port is forgotten before the new one
    // is known.
    stop();
    m_error.clear();
    m_output.clear();

    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0")};
    if (mode == Mode::Test) {
        arguments.prepend(QStringLiteral("--test"));
    }
    m_process = std::make_unique<QProcess>();
    // The server's request log goes to the test's own stderr: ctest shows it when a test fails.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A crashed test must not leave its backend running: the child ends with its parent.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(QStringLiteral(LUMO_DEVSERVER_PATH), arguments);

    // One deadline covers both the launch and the wait for the line: if launching takes 300 of
    // 10000 ms, 9700 are left for reading.
    const QDeadlineTimer deadline(timeoutMs);
    if (!m_process->waitForStarted(static_cast<int>(deadline.remainingTime()))) {
        m_error =
            QStringLiteral("cannot start %1: %2").arg(QStringLiteral(LUMO_DEVSERVER_PATH), m_process->errorString());
        stop();
        return false;
    }

    static const QRegularExpression listeningLine(
        QStringLiteral("^lumo-devserver listening on http://127\\.0\\.0\\.1:(\\d+)$"));
    while (true) {
        // Takes all complete lines before waiting again: waitForReadyRead() reports new data only,
        // so a line already buffered would otherwise sit unread until the deadline.
        while (m_process->canReadLine()) {
            const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
            const QRegularExpressionMatch match = listeningLine.match(line);
            if (match.hasMatch()) {
                m_port = static_cast<quint16>(match.captured(1).toUInt());
                return m_port != 0;
            }
            // Kept for the error text below; consoleOutput() returns these lines too.
            m_output += line.toUtf8() + '\n';
        }
        // The wait also returns false when the process ends, so an early exit is noticed without
        // sitting out the deadline.
        if (deadline.hasExpired() || !m_process->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
    }
    // The state, exit code and remaining output must be read before stop(), which destroys the
    // process object.
    if (m_process->state() == QProcess::NotRunning) {
        m_error = QStringLiteral("lumo-devserver exited (code %1) before listening; it printed: %2")
                      .arg(m_process->exitCode())
                      .arg(QString::fromUtf8(m_output + m_process->readAllStandardOutput()));
    } else {
        m_error = QStringLiteral("lumo-devserver printed no listening line within %1 ms").arg(timeoutMs);
    }
    stop();
    return false;
}

bool DevServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString DevServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QUrl DevServer::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl() + pathAndQuery);
}

void DevServer::script(const QByteArray &method, const QString &path, int status, Json body, int delayMs)
{
    Script scripted;
    scripted.method = method;
    scripted.path = path;
    scripted.status = status;
    // A null body leaves the optional unset, so the command carries no "body" key at all.
    if (!body.is_null()) {
        scripted.body = std::move(body);
    }
    scripted.delayMs = delayMs;
    script(scripted);
}

void DevServer::script(const Script &script)
{
    Json command = {
        {"method", script.method.toStdString()},
        {"path", script.path.toStdString()},
        {"status", script.status},
    };
    // Tests whether the optional is set, not its value: a Script whose body holds a JSON null
    // sends "body": null.
    if (script.body) {
        command["body"] = *script.body;
    }
    if (script.rawBody) {
        command["rawBody"] = script.rawBody->toStdString();
    }
    // Base64, because a JSON string can't carry arbitrary bytes: toBytes() would replace those
    // that are not UTF-8, as happens to such bytes in rawBody.
    if (script.binaryBody) {
        command["rawBodyBase64"] = script.binaryBody->toBase64().toStdString();
    }
    if (script.delayMs != 0) {
        command["delayMs"] = script.delayMs;
    }
    if (!script.headers.isEmpty()) {
        Json headers = Json::object();
        for (auto it = script.headers.cbegin(); it != script.headers.cend(); ++it) {
            headers[it.key().toStdString()] = it.value().toStdString();
        }
        command["headers"] = std::move(headers);
    }
    const Response response = send("POST", QStringLiteral("/__test/script"), toBytes(command),
                                   {{"Content-Type", "application/json"}}, kControlTimeoutMs);
    if (response.status != 204) {
        // An empty `error` means the server did answer, so its body holds the explanation;
        // otherwise the transport error does.
        fail(QStringLiteral("script %1 %2 was refused: %3 %4")
                 .arg(QString::fromUtf8(script.method), script.path)
                 .arg(response.status)
                 .arg(response.error.isEmpty() ? QString::fromUtf8(response.body) : response.error));
    }
}

void DevServer::reset()
{
    const Response response = send("POST", QStringLiteral("/__test/reset"), {}, {}, kControlTimeoutMs);
    if (response.status != 204) {
        fail(QStringLiteral("reset failed: %1 %2").arg(response.status).arg(response.error));
    }
}

QList<DevServer::Recorded> DevServer::requests(const QString &path)
{
    QString target = QStringLiteral("/__test/requests");
    if (!path.isEmpty()) {
        // Encodes all reserved characters but the slash, so a "&" or "?" in the path can't end the
        // query value: "/api/a&b" is asked for as "?path=/api/a%26b".
        target += QStringLiteral("?path=") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
    }
    const Response response = send("GET", target, {}, {}, kControlTimeoutMs);
    const Json reply = response.json();
    // The order matters: indexing a const JSON value is valid only once it is known to be an
    // object that has the key.
    if (response.status != 200 || !reply.is_object() || !reply.contains("requests") || !reply["requests"].is_array()) {
        fail(QStringLiteral("reading the recorded requests failed: %1 %2")
                 .arg(response.status)
                 .arg(response.error.isEmpty() ? QString::fromUtf8(response.body) : response.error));
    }
    QList<Recorded> list;
    for (const Json &entry : reply["requests"]) {
        Recorded recorded;
        recorded.method = bytesOf(entry, "method");
        recorded.path = QString::fromUtf8(bytesOf(entry, "path"));
        recorded.encodedPath = QString::fromUtf8(bytesOf(entry, "encodedPath"));
        recorded.query = QString::fromUtf8(bytesOf(entry, "query"));
        recorded.body = bytesOf(entry, "body");
        if (const auto headers = entry.find("headers"); headers != entry.end() && headers->is_object()) {
            for (const auto &[name, value] : headers->items()) {
                if (value.is_string()) {
                    recorded.headers.insert(QByteArray::fromStdString(name),
                                            QByteArray::fromStdString(value.get<std::string>()));
                }
            }
        }
        list.append(recorded);
    }
    return list;
}

// Asks at least once, even with a time-out of 0, and more requests than `count` also satisfy it.
// The deadline is checked between queries, so a slow query can stretch the wait by up to
// kControlTimeoutMs.
bool DevServer::waitForRequests(const QString &path, int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        try {
            if (requests(path).size() >= count) {
                return true;
            }
        } catch (const std::runtime_error &error) {
            m_error = QString::fromUtf8(error.what());
            return false;
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("fewer than %1 requests for %2 within %3 ms").arg(count).arg(path).arg(timeoutMs);
            return false;
        }
        // Keeps this thread's event loop running, so a client under test that lives in it can send
        // the requests awaited here.
        QTest::qWait(kPollIntervalMs);
    }
}

DevServer::Response DevServer::send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body,
                                    const QMap<QByteArray, QByteArray> &headers, int timeoutMs)
{
    Response response;
    if (m_port == 0) {
        response.error = QStringLiteral("the dev server is not running");
        return response;
    }
    QNetworkRequest request(url(pathAndQuery));
    // A 3xx answer comes back as it is, with its own status and headers, for the test to check.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        request.setRawHeader(it.key(), it.value());
    }
    std::unique_ptr<QNetworkReply> reply(network().sendCustomRequest(request, method, body));

    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timeout.start(timeoutMs);
    // A reply that has already finished won't emit the signal again, and the loop would then run
    // until the timer fires.
    if (!reply->isFinished()) {
        loop.exec();
    }
    // Both signals merely quit the loop, so an unfinished reply means that the timer ended it.
    if (!reply->isFinished()) {
        reply->abort();
        response.error =
            QStringLiteral("%1 %2: no reply within %3 ms").arg(QString::fromUtf8(method), pathAndQuery).arg(timeoutMs);
        return response;
    }
    // Without an HTTP answer the attribute is invalid and converts to 0. A 404 counts as an
    // answer: status 404, `error` empty.
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.body = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs()) {
        // HTTP header names ignore case but the map's keys don't, so tests look up "content-type".
        response.headers.insert(name.toLower(), value);
    }
    if (response.status == 0) {
        response.error = reply->errorString();
    }
    return response;
}

DevServer::RemoteSession DevServer::createRemoteSession(const QString &hostKey)
{
    const Json request{{"hostKey", hostKey.toStdString()}};
    const Response response = send("POST", QStringLiteral("/api/remote/sessions"), toBytes(request),
                                   {{"Content-Type", "application/json"}}, kControlTimeoutMs);
    const Json reply = response.json();
    RemoteSession session{QString::fromUtf8(bytesOf(reply, "sessionId")), QString::fromUtf8(bytesOf(reply, "code")),
                          QString::fromUtf8(bytesOf(reply, "password"))};
    // A 200 reply without a session id fails as well, since later calls need the id to build their
    // paths.
    if (response.status != 200 || session.sessionId.isEmpty()) {
        fail(QStringLiteral("creating a remote session failed: %1 %2")
                 .arg(response.status)
                 .arg(response.error.isEmpty() ? QString::fromUtf8(response.body) : response.error));
    }
    return session;
}

Json DevServer::remoteSessionState(const QString &sessionId)
{
    // No character is exempt here, unlike in requests(): a slash in the id becomes "%2F" and the
    // id stays one path segment.
    const Response response =
        send("GET", QStringLiteral("/__test/sessions/") + QString::fromLatin1(QUrl::toPercentEncoding(sessionId)), {},
             {}, kControlTimeoutMs);
    // Doesn't throw: any status but 200, a time-out included, gives the discarded value.
    return response.status == 200 ? response.json() : Json(Json::value_t::discarded);
}

void DevServer::dropSignaling(const QString &sessionId, const QString &role)
{
    const QString path =
        QStringLiteral("/__test/sessions/%1/drop").arg(QString::fromLatin1(QUrl::toPercentEncoding(sessionId)));
    const Response response = send("POST", path, toBytes(Json{{"role", role.toStdString()}}),
                                   {{"Content-Type", "application/json"}}, kControlTimeoutMs);
    if (response.status != 204) {
        fail(QStringLiteral("dropping signaling failed: %1").arg(response.status));
    }
}

void DevServer::sendSignalingFrame(const QString &sessionId, const QString &role, const QByteArray &frame,
                                   bool isBinary)
{
    Json command{{"role", role.toStdString()}};
    // Frames that aren't valid UTF-8 need isBinary; as text, toBytes() would alter them before
    // they reach the relay.
    if (isBinary) {
        command["binaryBase64"] = frame.toBase64().toStdString();
    } else {
        command["text"] = frame.toStdString();
    }
    const QString path =
        QStringLiteral("/__test/sessions/%1/frame").arg(QString::fromLatin1(QUrl::toPercentEncoding(sessionId)));
    const Response response =
        send("POST", path, toBytes(command), {{"Content-Type", "application/json"}}, kControlTimeoutMs);
    if (response.status != 204) {
        fail(QStringLiteral("writing a signaling frame failed: %1 %2")
                 .arg(response.status)
                 .arg(response.error.isEmpty() ? QString::fromUtf8(response.body) : response.error));
    }
}

QByteArray DevServer::consoleOutput()
{
    if (m_process) {
        // Reading takes the data out of the process, so it is appended, and each call returns the
        // whole output since start().
        m_output += m_process->readAllStandardOutput();
    }
    return m_output;
}

void DevServer::stop()
{
    if (m_process) {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            // Waits for the killed process to be gone, so that a following start() doesn't overlap
            // with it; bounded at 5 s.
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }
    m_port = 0;
}

void DevServer::fail(const QString &what) const
{
    // Logged before throwing, so the reason shows up even where a caller catches the exception.
    qCritical("DevServer: %s", qPrintable(what));
    throw std::runtime_error(what.toStdString());
}

QNetworkAccessManager &DevServer::network()
{
    // Created on first use and kept across restarts, since stop() leaves it alone.
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        // Loopback only, whatever proxy the environment names.
        m_network->setProxy(QNetworkProxy::NoProxy);
    }
    return *m_network;
}

} // namespace lumo::test
