#pragma once

#include "core/async.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace lumo {

class AccountStore;

// The verification page's state: the code request, the resend with its countdown. The password
// is held only for the resend request, in memory, for as long as the page is open.
class VerifyEmailController final : public QObject {
    Q_OBJECT

public:
    static constexpr int kResendCountdownSeconds = 60;

    // `tick` is one second of the countdown (tests pass a shorter one); the countdown starts here.
    VerifyEmailController(AccountStore &store, QString userId, QString email, QString password,
                          std::chrono::milliseconds tick = std::chrono::seconds(1), QObject *parent = nullptr);

    [[nodiscard]] const QString &email() const { return m_email; }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] bool isResending() const { return m_resending; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    [[nodiscard]] const std::optional<QString> &info() const { return m_info; }
    [[nodiscard]] int remainingSeconds() const { return m_remainingSeconds; }
    [[nodiscard]] bool canResend() const { return !m_resending && m_remainingSeconds <= 0; }

    // Runs even while another verification runs (the sixth digit typed meanwhile is sent too; the
    // page's button is off while busy): each sets busy, error and info as its reply arrives.
    QCoro::Task<> submitVerificationCode(QString code);
    QCoro::Task<> resendVerificationCode();
    void startResendCountdown();
    void leave();

Q_SIGNALS:
    void changed();
    // The code was accepted and the success line was shown for a moment: the page closes with true.
    void verified();

private:
    void onTick();

    AccountStore &m_store;
    QString m_userId;
    QString m_email;
    QString m_password;
    std::chrono::milliseconds m_tick;
    bool m_busy = false;
    bool m_resending = false;
    std::optional<QString> m_error;
    std::optional<QString> m_info;
    int m_remainingSeconds = kResendCountdownSeconds;
    QTimer m_resendTimer;
    Liveness m_liveness;
};

} // namespace lumo
