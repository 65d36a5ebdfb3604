/*
 * Wraps the remote-session REST calls as coroutines: each builds its request, passes it to the
 * shared client, awaits the reply and copies the fields it needs into a plain result. Data is
 * checked where it crosses this boundary: session ids before they enter a path, ICE entries before
 * they are handed on. The client reference is the only state, so the calls need no order among
 * themselves.
 */
#include "remote/session/remote_session_api.h"

#include "core/api_client.h"

#include <QUrl>

#include <algorithm>
#include <string>

namespace lumo {

namespace {

constexpr qsizetype kMaxSessionIdLength = 128;

// Spelled out as ASCII ranges because QChar::isLetterOrNumber would also accept letters and digits
// of other scripts.
bool isPlainTokenChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' ||
           u == u'~' || u == u'-';
}

// Username and credential: null or absent means none; empty text is dropped like none.
void copyOptionalCredential(const Json &server, Json &out, const char *key, std::size_t index)
{
    const auto it = server.find(key);
    if (it == server.end() || it->is_null()) {
        return;
    }
    // Wrong type fails the whole reply, unlike an unusable entry, which filterIceServers just
    // skips.
    if (!it->is_string()) {
        throw JsonReadError("field \"" + std::string(key) + "\" of ICE server " + std::to_string(index) +
                            " is not a string");
    }
    if (!it->get_ref<const std::string &>().empty()) {
        out[key] = *it;
    }
}

} // namespace

bool isPlainSessionId(const QString &sessionId)
{
    // size() counts UTF-16 units; as only ASCII passes the check below, that is also the length in
    // bytes.
    if (sessionId.isEmpty() || sessionId.size() > kMaxSessionIdLength) {
        return false;
    }
    // Both consist of allowed characters, so the scan below would pass them:
    // "/api/remote/sessions/../refresh" would then resolve to "/api/remote/refresh".
    if (sessionId == QLatin1StringView(".") || sessionId == QLatin1StringView("..")) {
        return false;
    }
    return std::all_of(sessionId.cbegin(), sessionId.cend(), isPlainTokenChar);
}

QString sessionIdPathSegment(const QString &sessionId)
{
    if (!isPlainSessionId(sessionId)) {
        // The id itself stays out of the text: it came from outside and may be anything.
        throw InvalidSessionIdError("session id is not a plain token (1-128 of A-Z a-z 0-9 . _ ~ -); not sent");
    }
    // Percent-encoding leaves exactly the accepted characters alone, so a valid id comes out
    // unchanged; the encoded bytes are ASCII and convert without loss.
    return QString::fromLatin1(QUrl::toPercentEncoding(sessionId));
}

Json filterIceServers(const Json &reply)
{
    const Json &object = strict::object(reply);
    Json servers = Json::array();
    const auto list = object.find("iceServers");
    // A missing or non-array list counts as no servers rather than as an error.
    if (list == object.end() || !list->is_array()) {
        return Json{{"iceServers", std::move(servers)}};
    }
    std::size_t index = 0;
    for (const Json &server : *list) {
        // Counted before any skip, so an error names the position in the server's own list: a bad
        // username after one skipped entry is reported as ICE server 1, not 0.
        const std::size_t at = index++;
        if (!server.is_object()) {
            continue;
        }
        const auto urls = server.find("urls");
        if (urls == server.end() || !(urls->is_string() || urls->is_array())) {
            continue;
        }
        // Built afresh from three known fields, so anything else the server adds to an entry stops
        // here.
        Json entry = Json::object();
        entry["urls"] = *urls;
        copyOptionalCredential(server, entry, "username", at);
        copyOptionalCredential(server, entry, "credential", at);
        servers.push_back(std::move(entry));
    }
    return Json{{"iceServers", std::move(servers)}};
}

RemoteSessionApi::RemoteSessionApi(ApiClient &client) : m_client(client)
{
}

const QString &RemoteSessionApi::baseUrl() const
{
    return m_client.baseUrl();
}

QCoro::Task<Json> RemoteSessionApi::fetchIceConfig()
{
    // m_client is used only before the co_await; below it the coroutine works on locals alone,
    // which keeps it independent of this object's lifetime.
    auto request = m_client.get(QStringLiteral("/api/remote/ice-config"));
    const ApiResponse response = co_await std::move(request);
    co_return filterIceServers(response.data);
}

// The strings are taken by value because the coroutine can outlive the caller's arguments while it
// waits.
QCoro::Task<SessionValidationResult> RemoteSessionApi::validateSession(QString code, QString password)
{
    auto request = m_client.post(QStringLiteral("/api/remote/sessions/validate"),
                                 Json{{"code", toUtf8(normalizeSessionCode(code))}, {"password", toUtf8(password)}});
    const ApiResponse response = co_await std::move(request);
    const Json &body = strict::object(response.data);
    SessionValidationResult result;
    // The id is read whatever "valid" says, so a negative answer goes through the same checks as a
    // positive one.
    result.sessionId = strict::string(body, "sessionId");
    result.valid = strict::boolean(body, "valid");
    co_return result;
}

QCoro::Task<CreatedSession> RemoteSessionApi::createSession(QString hostKey)
{
    auto request = m_client.post(QStringLiteral("/api/remote/sessions"), Json{{"hostKey", toUtf8(hostKey)}});
    const ApiResponse response = co_await std::move(request);
    const Json &body = strict::object(response.data);
    CreatedSession session;
    session.sessionId = strict::string(body, "sessionId");
    session.code = strict::string(body, "code");
    session.password = strict::string(body, "password");
    co_return session;
}

QCoro::Task<RefreshedCredentials> RemoteSessionApi::refreshSessionCredentials(QString sessionId)
{
    // Checking the id while building the path puts the throw ahead of send(). Inside a coroutine
    // the exception is held by the task and surfaces when the caller awaits it.
    const QString path =
        QStringLiteral("/api/remote/sessions/") + sessionIdPathSegment(sessionId) + QStringLiteral("/refresh");
    // No body at all: the call carries nothing but the id in its path.
    auto request = m_client.send(ApiRequest{.method = "POST", .path = path});
    const ApiResponse response = co_await std::move(request);
    const Json &body = strict::object(response.data);
    RefreshedCredentials credentials;
    credentials.code = strict::string(body, "code");
    credentials.password = strict::string(body, "password");
    co_return credentials;
}

QString RemoteSessionApi::normalizeSessionCode(const QString &code)
{
    // QChar::isSpace covers tabs, line breaks and Unicode spaces (a pasted no-break space) alike.
    QString normalized = code;
    // Works on the copy, and removes white space only: "12-34 5" becomes "12-345".
    normalized.removeIf([](QChar c) { return c.isSpace(); });
    return normalized;
}

std::unique_ptr<RemoteSessionApi> createRemoteSessionApi(ApiClient &client)
{
    return std::make_unique<RemoteSessionApi>(client);
}

} // namespace lumo
