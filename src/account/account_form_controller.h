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

// What the login and registration controllers share: busy state, the error shown under the form and
// the external sign-in both pages offer.
class AccountFormController : public QObject {
    Q_OBJECT

public:
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }

    // The page was left: flows still running change nothing from here on.
    void leave() { m_liveness.invalidate(); }

Q_SIGNALS:
    void changed();
    // A session was stored: the page closes with true.
    void loggedIn();

protected:
    AccountFormController(AccountStore &store, VerificationDetour verify, QObject *parent);

    void setState(bool busy, std::optional<QString> error);
    // Ignored while busy; `fallbackError` is shown when the store gives no reason of its own.
    QCoro::Task<> signInExternally(QString fallbackError);

    AccountStore &m_store;
    VerificationDetour m_verify;
    bool m_busy = false;
    std::optional<QString> m_error;
    Liveness m_liveness;
};

} // namespace lumo
