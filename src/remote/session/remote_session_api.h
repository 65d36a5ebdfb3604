#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

namespace lumo {

class ApiClient;

struct CreatedSession {
    QString sessionId;
    QString code;
    QString password;
};

struct RefreshedCredentials {
    QString code;
    QString password;
};

struct SessionValidationResult {
    QString sessionId;
    bool valid = false;
};

// A server-supplied session id that can't be put into a request path as it stands. Raised before
// anything is sent, so a hostile id never reaches the wire.
class InvalidSessionIdError final : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// True for 1..128 characters of [A-Za-z0-9._~-], except "." and "..", which a path would resolve.
[[nodiscard]] bool isPlainSessionId(const QString &sessionId);
// The id as one percent-encoded path segment; throws InvalidSessionIdError when it isn't plain.
[[nodiscard]] QString sessionIdPathSegment(const QString &sessionId);

// The ICE configuration handed to the engine, built from the reply of "/api/remote/ice-config":
// {"iceServers": [...]} with only usable entries and only non-empty credentials. Throws
// JsonReadError when the reply isn't an object or a username/credential isn't text. Error texts
// never quote the values: they are TURN credentials.
[[nodiscard]] Json filterIceServers(const Json &reply);

// The remote-session REST calls. Catches nothing: ApiError (transport, status) and JsonReadError
// (a reply that isn't exactly the documented shape) reach the caller, which reports them.
// Each call prepares its request synchronously, so the service (and its client) may go away while
// a call is still waiting for its reply. GUI thread only.
class RemoteSessionApi final {
public:
    explicit RemoteSessionApi(ApiClient &client);

    // Not cached: the host fetches once per page, the viewer on every connect.
    QCoro::Task<Json> fetchIceConfig();
    // Sends the normalised code and the password exactly as typed.
    QCoro::Task<SessionValidationResult> validateSession(QString code, QString password);
    QCoro::Task<CreatedSession> createSession(QString hostKey);
    // Throws InvalidSessionIdError (nothing sent) for an id that isn't a plain token.
    QCoro::Task<RefreshedCredentials> refreshSessionCredentials(QString sessionId);

    // The backend address the client was configured with; the signaling socket goes to the same host.
    [[nodiscard]] const QString &baseUrl() const;

    // Every run of white space removed ("1 234 567" -> "1234567"); nothing else is checked here.
    [[nodiscard]] static QString normalizeSessionCode(const QString &code);

private:
    ApiClient &m_client;
};

// The client must outlive the service (the locator keeps both for the window's life).
[[nodiscard]] std::unique_ptr<RemoteSessionApi> createRemoteSessionApi(ApiClient &client);

} // namespace lumo
