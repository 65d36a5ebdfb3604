#pragma once

#include "core/async.h"
#include "core/json.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace lumo {

class AccountStore;

// E-mail, name and role as the profile page shows them.
struct AccountSummary {
    QString email;
    QString name;
    QString role;
};

// From the token's claims and the store's name (which wins when present, even when empty).
[[nodiscard]] AccountSummary readAccountSummary(const Json &claims, const std::optional<QString> &storedFullName);

// The profile page's state: the summary read once, the photo operations.
class ProfilePageController final : public QObject {
    Q_OBJECT

public:
    explicit ProfilePageController(AccountStore &store, QObject *parent = nullptr);

    [[nodiscard]] const AccountSummary &summary() const { return m_summary; }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    // A photo path is stored and a file exists there (checked at every call).
    [[nodiscard]] bool hasPhoto() const;
    [[nodiscard]] AccountStore &store() const { return m_store; }

    // Both ignored while busy.
    QCoro::Task<> onPickPhotoPressed();
    QCoro::Task<> onRemovePhotoPressed();
    void leave() { m_liveness.invalidate(); }

Q_SIGNALS:
    void changed();

private:
    AccountStore &m_store;
    AccountSummary m_summary;
    bool m_busy = false;
    Liveness m_liveness;
};

} // namespace lumo
