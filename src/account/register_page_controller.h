#pragma once

#include "account/login_page_controller.h"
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
class RegisterPageController final : public QObject {
    Q_OBJECT

public:
    RegisterPageController(AccountStore &store, VerificationDetour verify, QObject *parent = nullptr);

    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }

    // Ignored while busy.
    QCoro::Task<> submitRegistration(RegistrationForm form);
    QCoro::Task<> registerWithGoogle();
    void leave() { m_liveness.invalidate(); }

Q_SIGNALS:
    void changed();
    // Registered, verified and logged in: the page closes with true.
    void loggedIn();

private:
    void setState(bool busy, std::optional<QString> error);

    AccountStore &m_store;
    VerificationDetour m_verify;
    bool m_busy = false;
    std::optional<QString> m_error;
    Liveness m_liveness;
};

} // namespace lumo
