/*
 * Runs the sign-in flows that account forms share and reports their progress through changed() and
 * loggedIn(). Each flow takes a liveness token before it waits and checks it afterwards, so once
 * leave() was called it ends without touching the form.
 */
#include "account/account_form_controller.h"

#include "account/account_store.h"

namespace lumo {

AccountFormState::AccountFormState(AccountStore &store, QObject *parent) : QObject(parent), m_store(store)
{
}

void AccountFormState::setState(bool busy, std::optional<QString> text)
{
    m_busy = busy;
    m_text = std::move(text);
    Q_EMIT changed();
}

AccountFormController::AccountFormController(AccountStore &store, VerificationDetour verify, QObject *parent)
    : AccountFormState(store, parent), m_verify(std::move(verify))
{
}

QCoro::Task<> AccountFormController::signInExternally(QString fallbackError)
{
    if (m_busy) {
        co_return;
    }
    setState(true, std::nullopt);
    const auto alive = m_liveness.token();
    const LoginResult result = co_await m_store.signInWithGoogle();
    if (!alive) {
        co_return;
    }
    // Success leaves the form busy, so a second external sign-in is ignored while the page closes.
    if (result.session) {
        Q_EMIT loggedIn();
        co_return;
    }
    setState(false, result.message.value_or(fallbackError));
}

QCoro::Task<> AccountFormController::verifyThenLogIn(QString userId, QString verifyEmail, QString email,
                                                     QString password)
{
    const auto alive = m_liveness.token();
    bool verified = false;
    // Without a detour the account counts as not verified and the form goes straight back to idle.
    if (m_verify) {
        verified = co_await m_verify(userId, verifyEmail, password);
    }
    if (!alive) {
        co_return;
    }
    if (verified) {
        const bool session = co_await logInAfterVerification(m_store, email, password);
        if (!alive) {
            co_return;
        }
        if (session) {
            Q_EMIT loggedIn();
            co_return;
        }
    }
    setState(false, std::nullopt);
}

} // namespace lumo
