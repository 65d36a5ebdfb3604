#pragma once

#include "account/account_form_controller.h"
#include "core/async.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace lumo {

class AccountStore;

// What the registration form holds when it is submitted.
struct RegistrationForm {
    QString fullName;
    QString email;
    QString password;
    QString confirmation;
};

// The first input error of the form in the page's order of checks, none when it may be sent.
// Name and address are trimmed first; the passwords are taken as typed.
[[nodiscard]] std::optional<QString> registrationFormError(const RegistrationForm &form);

// The registration page's state and flows, without widgets.
// loggedIn(): registered, verified and logged in, and the page closes with true.
class RegisterPageController final : public AccountFormController {
    Q_OBJECT

public:
    RegisterPageController(AccountStore &store, VerificationDetour verify, QObject *parent = nullptr);

    // Ignored while busy.
    QCoro::Task<> submitRegistration(RegistrationForm form);
    QCoro::Task<> registerWithGoogle();
};

} // namespace lumo
