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

// What every account form's controller has: the store it works on, its busy state and the one
// line of text under the form, announced together by changed().
class AccountFormState : public QObject {
    Q_OBJECT

public:
    [[nodiscard]] bool isBusy() const { return m_busy; }

    // The page was left: flows still running change nothing from here on.
    void leave() { m_liveness.invalidate(); }

Q_SIGNALS:
    void changed();

protected:
    AccountFormState(AccountStore &store, QObject *parent);

    void setState(bool busy, std::optional<QString> text);

    AccountStore &m_store;
    bool m_busy = false;
    std::optional<QString> m_text;
    Liveness m_liveness;
};

// What the login and registration controllers share besides: the error shown under the form and
// the external sign-in both pages offer.
class AccountFormController : public AccountFormState {
    Q_OBJECT

public:
    [[nodiscard]] const std::optional<QString> &error() const { return m_text; }

Q_SIGNALS:
    // A session was stored: the page closes with true.
    void loggedIn();

protected:
    AccountFormController(AccountStore &store, VerificationDetour verify, QObject *parent);

    // Ignored while busy; `fallbackError` is shown when the store gives no reason of its own.
    QCoro::Task<> signInExternally(QString fallbackError);
    // An account that must be verified first: the detour runs (`verifyEmail` is where the code
    // went), then the form logs in with what was typed. Ends not busy and without a message when
    // that leads to no session.
    QCoro::Task<> verifyThenLogIn(QString userId, QString verifyEmail, QString email, QString password);

    VerificationDetour m_verify;
};

} // namespace lumo
