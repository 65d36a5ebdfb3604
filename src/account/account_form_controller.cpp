#include "account/account_form_controller.h"

#include "account/account_store.h"

namespace lumo {

AccountFormController::AccountFormController(AccountStore &store, VerificationDetour verify, QObject *parent)
    : QObject(parent), m_store(store), m_verify(std::move(verify))
{
}

void AccountFormController::setState(bool busy, std::optional<QString> error)
{
    m_busy = busy;
    m_error = std::move(error);
    Q_EMIT changed();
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
    if (result.session) {
        Q_EMIT loggedIn();
        co_return;
    }
    setState(false, result.message.value_or(fallbackError));
}

} // namespace lumo
