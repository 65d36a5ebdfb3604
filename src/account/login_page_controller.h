#pragma once

#include "account/account_form_controller.h"
#include "core/async.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace lumo {

class AccountStore;

// The login page's state and flows, without widgets. The password lives only in the call that
// carries it to the store (and to the verification detour), never in a member.
class LoginPageController final : public AccountFormController {
    Q_OBJECT

public:
    LoginPageController(AccountStore &store, VerificationDetour verify, QObject *parent = nullptr);

    // Ignored while busy. `email` is trimmed here, `password` is sent as typed.
    QCoro::Task<> submitLogin(QString email, QString password);
    QCoro::Task<> loginWithGoogle();
};

// The forgot-password dialog's state and its two requests.
class ForgotPasswordController final : public AccountFormState {
    Q_OBJECT

public:
    explicit ForgotPasswordController(AccountStore &store, QObject *parent = nullptr);

    [[nodiscard]] const std::optional<QString> &message() const { return m_text; }

    // Both ignored while busy.
    QCoro::Task<> submitResetTokenRequest(QString email);
    QCoro::Task<> submitPasswordReset(QString token, QString newPassword);

Q_SIGNALS:
    // The server handed out a reset token: it goes into the token field (never into a message).
    void tokenReceived(const QString &token);
};

} // namespace lumo
