/*
 * Sends the typed code for verification and limits how often a new one can be requested. A
 * repeating timer counts m_remainingSeconds down to zero, which opens the resend; a successful
 * resend starts the countdown again. Both requests report through changed(), and leave()
 * invalidates their tokens and stops the timer.
 */
#include "account/verify_email_controller.h"

#include "account/account_store.h"

#include <qcoro/qcorotimer.h>

namespace lumo {

namespace {
// The message in submitVerificationCode() names this number as well. Only the length is compared
// there, not whether the characters are digits.
constexpr int kCodeLength = 6;
constexpr auto kSuccessShownFor = std::chrono::seconds(1);
} // namespace

VerifyEmailController::VerifyEmailController(AccountStore &store, QString userId, QString email, QString password,
                                             std::chrono::milliseconds tick, QObject *parent)
    : QObject(parent), m_store(store), m_userId(std::move(userId)), m_email(std::move(email)),
      m_password(std::move(password)), m_tick(tick)
{
    m_resendTimer.setInterval(m_tick);
    connect(&m_resendTimer, &QTimer::timeout, this, &VerifyEmailController::onTick);
    // Its changed() signal fires before anyone can be connected, so a page has to read the first
    // state itself.
    startResendCountdown();
}

void VerifyEmailController::leave()
{
    m_liveness.invalidate();
    m_resendTimer.stop();
}

void VerifyEmailController::startResendCountdown()
{
    m_remainingSeconds = kResendCountdownSeconds;
    m_resendTimer.start();
    Q_EMIT changed();
}

void VerifyEmailController::onTick()
{
    --m_remainingSeconds;
    if (m_remainingSeconds <= 0) {
        m_remainingSeconds = 0;
        m_resendTimer.stop();
    }
    Q_EMIT changed();
}

QCoro::Task<> VerifyEmailController::submitVerificationCode(QString code)
{
    if (code.size() != kCodeLength) {
        m_error = QStringLiteral("Lutfen 6 haneli kodu tam girin.");
        Q_EMIT changed();
        co_return;
    }
    m_busy = true;
    m_error.reset();
    m_info.reset();
    Q_EMIT changed();
    const auto alive = m_liveness.token();
    const bool ok = co_await m_store.verifyEmail(m_userId, code);
    if (!alive) {
        co_return;
    }
    m_busy = false;
    if (!ok) {
        m_error = QStringLiteral("Dogrulama kodu gecersiz veya suresi dolmus.");
        Q_EMIT changed();
        co_return;
    }
    m_info = QStringLiteral("E-posta basariyla dogrulandi!");
    Q_EMIT changed();
    // The timer lives in the coroutine's frame across the wait. A shorter tick also shortens the
    // pause: 10 ms gives 10 ms, the default gives one second.
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(m_tick < kSuccessShownFor ? m_tick : std::chrono::milliseconds(kSuccessShownFor));
    co_await pause;
    // Checked again, as the page may have been left during the pause.
    if (alive) {
        Q_EMIT verified();
    }
}

QCoro::Task<> VerifyEmailController::resendVerificationCode()
{
    if (m_remainingSeconds >= 1 || m_resending) {
        co_return;
    }
    m_resending = true;
    m_error.reset();
    Q_EMIT changed();
    const auto alive = m_liveness.token();
    const bool ok = co_await m_store.resendVerification(m_email, m_password);
    if (!alive) {
        co_return;
    }
    m_resending = false;
    if (ok) {
        m_info = QStringLiteral("Yeni dogrulama kodu gonderildi.");
        // Emits changed() itself, which also publishes the new info text. After a failure the
        // count stays at zero, so the user can retry at once.
        startResendCountdown();
    } else {
        m_error = QStringLiteral("Kod gonderilemedi. Tekrar deneyin.");
        Q_EMIT changed();
    }
}

} // namespace lumo
