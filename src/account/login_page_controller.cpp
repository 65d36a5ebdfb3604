/*
 * Runs the login form and the two password-reset requests as coroutines over the account store. A
 * submit checks its input, marks the form busy, takes a liveness token, awaits the store and
 * touches the controller again only while that token holds. A login ends in loggedIn(), in the
 * verification detour or in an error text; the reset requests end in a message.
 */
#include "account/login_page_controller.h"

#include "account/account_store.h"

namespace lumo {

LoginPageController::LoginPageController(AccountStore &store, VerificationDetour verify, QObject *parent)
    : AccountFormController(store, std::move(verify), parent)
{
}

QCoro::Task<> LoginPageController::submitLogin(QString email, QString password)
{
    if (m_busy) {
        co_return;
    }
    email = email.trimmed();
    if (email.isEmpty() || password.isEmpty()) {
        setState(false, QStringLiteral("E-posta ve sifre gereklidir."));
        co_return;
    }
    setState(true, std::nullopt);
    // Taken before the first suspension: the page may be left during the request, and from then on
    // this object's state and signals must not be used.
    const auto alive = m_liveness.token();
    LoginResult result;
    try {
        result = co_await m_store.logIn(email, password);
    } catch (const std::exception &) {
        // The token could not be stored: no session, and the page must not stay busy.
        if (alive) {
            setState(false, QStringLiteral("Giris basarisiz."));
        }
        co_return;
    }
    if (!alive) {
        co_return;
    }
    if (result.session) {
        // No setState() on success: the form stays busy, so another submit is still ignored while
        // listeners react to the signal.
        Q_EMIT loggedIn();
        co_return;
    }
    // Without a user id or a detour callback, an unverified account falls through to the plain
    // error below.
    if (result.requiresVerification && result.userId && m_verify) {
        co_await verifyThenLogIn(*result.userId, result.email.value_or(email), email, password);
        co_return;
    }
    setState(false, result.message.value_or(QStringLiteral("Giris basarisiz.")));
}

QCoro::Task<> LoginPageController::loginWithGoogle()
{
    return signInExternally(QStringLiteral("Google ile giris basarisiz."));
}

ForgotPasswordController::ForgotPasswordController(AccountStore &store, QObject *parent)
    : AccountFormState(store, parent)
{
}

QCoro::Task<> ForgotPasswordController::submitResetTokenRequest(QString email)
{
    if (m_busy) {
        co_return;
    }
    email = email.trimmed();
    if (email.isEmpty()) {
        setState(false, QStringLiteral("E-posta gereklidir."));
        co_return;
    }
    // Passing m_text back keeps the previous message during the request, whereas submitLogin()
    // clears it.
    setState(true, m_text);
    const auto alive = m_liveness.token();
    const PasswordResetRequestResult result = co_await m_store.requestPasswordReset(email);
    if (!alive) {
        co_return;
    }
    // An empty token counts as none: ok with token "" takes the next branch and shows the store's
    // message or the default text.
    if (result.ok && result.token && !result.token->isEmpty()) {
        Q_EMIT tokenReceived(*result.token);
        setState(false, QStringLiteral("Reset token olusturuldu. Token alani dolduruldu."));
    } else if (result.ok) {
        setState(false, result.message.value_or(QStringLiteral("Sifre sifirlama istegi alindi.")));
    } else {
        setState(false, result.message.value_or(QStringLiteral("Sifre sifirlama istegi basarisiz.")));
    }
}

QCoro::Task<> ForgotPasswordController::submitPasswordReset(QString token, QString newPassword)
{
    if (m_busy) {
        co_return;
    }
    token = token.trimmed();
    if (token.isEmpty() || newPassword.isEmpty()) {
        setState(false, QStringLiteral("Token ve yeni sifre gereklidir."));
        co_return;
    }
    setState(true, m_text);
    const auto alive = m_liveness.token();
    const bool ok = co_await m_store.resetPassword(token, newPassword);
    if (!alive) {
        co_return;
    }
    setState(false, ok ? QStringLiteral("Sifre guncellendi. Yeni sifrenizle giris yapabilirsiniz.")
                       : QStringLiteral("Sifre yenileme basarisiz."));
}

} // namespace lumo
