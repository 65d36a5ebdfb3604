#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace lumo {

class ApiClient;

// The parsed login reply.
struct AuthSession {
    QString accessToken;
    // Empty when the reply has none.
    QString fullName;
};

// A login succeeded exactly when `session` is present.
struct LoginResult {
    std::optional<AuthSession> session;
    // The server refused the login because the address is not verified yet.
    bool requiresVerification = false;
    std::optional<QString> userId;
    std::optional<QString> email;
    std::optional<QString> message;
};

struct RegisterResult {
    bool success = false;
    std::optional<QString> userId;
    std::optional<QString> message;
};

struct PasswordResetRequestResult {
    bool ok = false;
    // A reset token, when the server hands one out in its reply.
    std::optional<QString> token;
    std::optional<QString> message;
};

// The six account endpoints ("/api/auth/..."). Every reply, error replies included, becomes a
// result record or a boolean: the HTTP client's error (ApiError) never leaves here; any other error
// reaches the caller. Passwords and tokens go only into the request body, never into a log line or
// an error text. GUI thread only.
class AuthApi final {
public:
    explicit AuthApi(std::shared_ptr<ApiClient> client);

    QCoro::Task<LoginResult> postLogin(QString email, QString password);
    QCoro::Task<RegisterResult> postRegister(QString email, QString fullName, QString password);
    QCoro::Task<PasswordResetRequestResult> postForgotPassword(QString email);
    QCoro::Task<bool> postResetPassword(QString token, QString newPassword);
    QCoro::Task<bool> postResendVerification(QString email, QString password);
    QCoro::Task<bool> postVerifyEmail(QString userId, QString code);

private:
    std::shared_ptr<ApiClient> m_client;
};

// The session of a login reply; none when "accessToken" is not a non-empty text (an empty token is
// no session: the account would be "logged in" with nothing).
[[nodiscard]] std::optional<AuthSession> parseAuthSession(const Json &reply);

} // namespace lumo
