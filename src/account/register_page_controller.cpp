/*
 * Checks a registration form, creates the account and passes the new user id to the shared
 * verification and login flow. Nothing is sent until every check passes, and the form stays busy
 * from the request into the verification step.
 */
#include "account/register_page_controller.h"

#include "account/account_store.h"
#include "account/email_address.h"

namespace lumo {

namespace {
// The error text in registrationFormError() spells out the same number, so both must change
// together.
constexpr int kMinPasswordLength = 6;
}

std::optional<QString> registrationFormError(const RegistrationForm &form)
{
    const QString fullName = form.fullName.trimmed();
    const QString email = form.email.trimmed();
    // The confirmation is not checked here: left empty, it fails the comparison at the end. The
    // password "abc12" has 5 characters and gets the length error even if the confirmation differs
    // too.
    if (fullName.isEmpty() || email.isEmpty() || form.password.isEmpty()) {
        return QStringLiteral("Tum alanlar zorunludur.");
    }
    if (!isAcceptedEmailAddress(email)) {
        return QStringLiteral("Gecerli bir e-posta adresi girin.");
    }
    if (form.password.size() < kMinPasswordLength) {
        return QStringLiteral("Sifre en az 6 karakter olmalidir.");
    }
    if (form.password != form.confirmation) {
        return QStringLiteral("Sifreler uyusmuyor.");
    }
    return std::nullopt;
}

RegisterPageController::RegisterPageController(AccountStore &store, VerificationDetour verify, QObject *parent)
    : AccountFormController(store, std::move(verify), parent)
{
}

QCoro::Task<> RegisterPageController::submitRegistration(RegistrationForm form)
{
    if (m_busy) {
        co_return;
    }
    if (const auto error = registrationFormError(form)) {
        setState(false, *error);
        co_return;
    }
    const QString fullName = form.fullName.trimmed();
    const QString email = form.email.trimmed();
    const QString password = form.password;
    // Drops the form's copies, the confirmation included, which would otherwise stay in the
    // coroutine's frame until it ends.
    form = {};
    setState(true, std::nullopt);
    const auto alive = m_liveness.token();
    const RegisterResult result = co_await m_store.registerAccount(email, fullName, password);
    if (!alive) {
        co_return;
    }
    // Success without a user id counts as a failure, because the verification step can't run
    // without one.
    if (!result.success || !result.userId) {
        setState(false, result.message.value_or(QStringLiteral("Kayit basarisiz.")));
        co_return;
    }
    co_await verifyThenLogIn(*result.userId, email, email, password);
}

QCoro::Task<> RegisterPageController::registerWithGoogle()
{
    return signInExternally(QStringLiteral("Google ile kayit basarisiz."));
}

} // namespace lumo
