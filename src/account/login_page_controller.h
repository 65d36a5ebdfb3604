#pragma once

#include "core/async.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace lumo {

class AccountStore;

// Opens the e-mail verification page and yields true when the server accepted the code, false when
// the user left it. The login and registration pages take their detour through it.
using VerificationDetour = std::function<QCoro::Task<bool>(QString userId, QString email, QString password)>;

// The login page's state and flows, without widgets. The password lives only in the call that
// carries it to the store (and to the verification detour), never in a member.
class LoginPageController final : public QObject {
    Q_OBJECT

public:
    LoginPageController(AccountStore &store, VerificationDetour verify, QObject *parent = nullptr);

    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }

    // Ignored while busy. `email` is trimmed here, `password` is sent as typed.
    QCoro::Task<> submitLogin(QString email, QString password);
    QCoro::Task<> loginWithGoogle();
    // The page was left: flows still running change nothing from here on.
    void leave() { m_liveness.invalidate(); }

Q_SIGNALS:
    void changed();
    // A session was stored: the page closes with true.
    void loggedIn();

private:
    void setState(bool busy, std::optional<QString> error);

    AccountStore &m_store;
    VerificationDetour m_verify;
    bool m_busy = false;
    std::optional<QString> m_error;
    Liveness m_liveness;
};

// The forgot-password dialog's state and its two requests.
class ForgotPasswordController final : public QObject {
    Q_OBJECT

public:
    explicit ForgotPasswordController(AccountStore &store, QObject *parent = nullptr);

    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] const std::optional<QString> &message() const { return m_message; }

    // Both ignored while busy.
    QCoro::Task<> submitResetTokenRequest(QString email);
    QCoro::Task<> submitPasswordReset(QString token, QString newPassword);
    void leave() { m_liveness.invalidate(); }

Q_SIGNALS:
    void changed();
    // The server handed out a reset token: it goes into the token field (never into a message).
    void tokenReceived(const QString &token);

private:
    void setState(bool busy, std::optional<QString> message);

    AccountStore &m_store;
    bool m_busy = false;
    std::optional<QString> m_message;
    Liveness m_liveness;
};

} // namespace lumo
