/*
 * Each request copies its arguments into a JSON object, posts it through the shared client and,
 * once the reply is in, builds the outcome from it. The records start out as failed, so a success
 * flag or a session appears only on the path that sets it. An ApiError is turned into the outcome
 * right where the request is awaited, and nothing is kept between calls. Members of reply and
 * error bodies are read with type checks, because a JSON type error is no ApiError and would pass
 * those handlers and reach the caller.
 */
#include "account/auth_api.h"

#include "core/api_client.h"

namespace lumo {

namespace {

// The text form of a member of an object body: a number gives its digits, true gives "true";
// absent when the key is missing or null, or the body is no object.
std::optional<QString> textOf(const Json &body, const char *key)
{
    if (!body.is_object()) {
        return std::nullopt;
    }
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        return std::nullopt;
    }
    // A string is taken directly, since its JSON form would carry quotes and escapes. Everything
    // else falls through to the dump: 42 becomes "42", and a nested object becomes its JSON text.
    if (it->is_string()) {
        return QString::fromStdString(it->get<std::string>());
    }
    return QString::fromStdString(dumpJson(*it));
}

// Reads from the body that came with the error. It gives nothing when that body is no object, so a
// caller that must show some text adds its own with value_or().
std::optional<QString> errorText(const ApiError &error, const char *key)
{
    return textOf(error.data(), key);
}

} // namespace

std::optional<AuthSession> parseAuthSession(const Json &reply)
{
    if (!reply.is_object()) {
        return std::nullopt;
    }
    const auto token = reply.find("accessToken");
    // The order matters: get_ref() throws on a value that is not a string, so is_string() has to
    // be asked first, and the end check before both.
    if (token == reply.end() || !token->is_string() || token->get_ref<const std::string &>().empty()) {
        return std::nullopt;
    }
    // The name is optional: a missing or null "fullName" becomes an empty text and the session
    // still counts.
    return AuthSession{QString::fromStdString(token->get<std::string>()),
                       textOf(reply, "fullName").value_or(QString())};
}

AuthApi::AuthApi(std::shared_ptr<ApiClient> client) : m_client(std::move(client))
{
}

QCoro::Task<LoginResult> AuthApi::postLogin(QString email, QString password)
{
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    LoginResult result;
    // The post and the wait share one try block, so an ApiError ends in the same handler whether
    // it is raised when the request starts or when it is awaited.
    try {
        auto request = m_client->post(QStringLiteral("/api/auth/login"), std::move(body));
        const ApiResponse response = co_await std::move(request);
        if (response.data.is_object()) {
            result.session = parseAuthSession(response.data);
        } else {
            result.message = QStringLiteral("Giris basarisiz.");
        }
    } catch (const ApiError &error) {
        // A 403 with an object body is the reply for an unverified address, and its fields are
        // passed on as far as they are present: {"userId": 7} gives userId "7" and no e-mail or
        // message. A 403 without such a body gets the same fixed text as any other error status.
        if (error.statusCode() == 403 && error.data().is_object()) {
            result.requiresVerification = true;
            result.userId = errorText(error, "userId");
            result.email = errorText(error, "email");
            result.message = errorText(error, "message");
        } else {
            result.message = QStringLiteral("Giris basarisiz. E-posta veya sifre hatali.");
        }
    }
    co_return result;
}

QCoro::Task<RegisterResult> AuthApi::postRegister(QString email, QString fullName, QString password)
{
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["fullName"] = fullName.toStdString();
    body["password"] = password.toStdString();
    RegisterResult result;
    try {
        auto request = m_client->post(QStringLiteral("/api/auth/register"), std::move(body));
        const ApiResponse response = co_await std::move(request);
        // Both conditions are needed: a 200 with a well-formed object still counts as a failed
        // registration.
        if (response.statusCode == 201 && response.data.is_object()) {
            result.success = true;
            result.userId = textOf(response.data, "userId");
            result.message = textOf(response.data, "message");
        } else {
            result.message = QStringLiteral("Kayit basarisiz.");
        }
    } catch (const ApiError &error) {
        // Only a conflict shows the server's own message, with a fixed text when it sent none.
        // Other statuses get a general text and their message is dropped.
        if (error.statusCode() == 409) {
            result.message = errorText(error, "message").value_or(QStringLiteral("Bu e-posta adresi zaten kayitli."));
        } else {
            result.message = QStringLiteral("Kayit sirasinda hata olustu.");
        }
    }
    co_return result;
}

QCoro::Task<PasswordResetRequestResult> AuthApi::postForgotPassword(QString email)
{
    Json body = Json::object();
    body["email"] = email.toStdString();
    PasswordResetRequestResult result;
    try {
        auto request = m_client->post(QStringLiteral("/api/auth/forgot-password"), std::move(body));
        const ApiResponse response = co_await std::move(request);
        // Getting here without an ApiError is the success, whatever the body holds. textOf()
        // accepts a body that is no object, so an empty reply gives ok with neither token nor
        // message.
        result.ok = true;
        result.token = textOf(response.data, "token");
        result.message = textOf(response.data, "message");
    } catch (const ApiError &error) {
        // Unlike login and registration, the server's message is preferred here for every error
        // status.
        result.message = errorText(error, "message").value_or(QStringLiteral("Sifre sifirlama istegi basarisiz."));
    }
    co_return result;
}

QCoro::Task<bool> AuthApi::postResetPassword(QString token, QString newPassword)
{
    Json body = Json::object();
    body["token"] = token.toStdString();
    body["newPassword"] = newPassword.toStdString();
    try {
        auto request = m_client->post(QStringLiteral("/api/auth/reset-password"), std::move(body));
        // The reply is awaited only for its errors; its body is not looked at.
        co_await std::move(request);
        co_return true;
    } catch (const ApiError &) {
        co_return false;
    }
}

QCoro::Task<bool> AuthApi::postResendVerification(QString email, QString password)
{
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    try {
        auto request = m_client->post(QStringLiteral("/api/auth/resend-verification"), std::move(body));
        // As with the password reset, finishing without an ApiError is the whole answer.
        co_await std::move(request);
        co_return true;
    } catch (const ApiError &) {
        co_return false;
    }
}

QCoro::Task<bool> AuthApi::postVerifyEmail(QString userId, QString code)
{
    Json body = Json::object();
    body["userId"] = userId.toStdString();
    body["code"] = code.toStdString();
    try {
        auto request = m_client->post(QStringLiteral("/api/auth/verify-email"), std::move(body));
        const ApiResponse response = co_await std::move(request);
        if (!response.data.is_object()) {
            co_return false;
        }
        const auto verified = response.data.find("verified");
        // Only a JSON true counts: a missing member, 1 or the text "true" all give false.
        // is_boolean() comes before get<bool>(), which would throw on another type.
        co_return verified != response.data.end() && verified->is_boolean() && verified->get<bool>();
    } catch (const ApiError &) {
        co_return false;
    }
}

} // namespace lumo
