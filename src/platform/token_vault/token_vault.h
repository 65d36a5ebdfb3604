#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace lumo::platform {

class TokenVaultError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keeps the access token protected for the current OS user. The preferences hold only what
// protect() yields (an encrypted blob or a reference into the desktop's secret store), never the token.
class TokenVault {
public:
    virtual ~TokenVault() = default;

    // Throws TokenVaultError when the secret can't be protected; nothing is stored in the clear then.
    virtual QCoro::Task<QString> protect(QString secret) = 0;
    // None when the stored value can't be undone: another user, a wiped keyring, a tampered blob.
    virtual QCoro::Task<std::optional<QString>> unprotect(QString stored) = 0;
    // Forgets what protect() kept outside the preferences for this value. Never throws.
    virtual QCoro::Task<> discard(QString stored) = 0;
};

// Windows: DPAPI in user scope. Linux: the desktop secret service.
[[nodiscard]] std::unique_ptr<TokenVault> createSystemTokenVault();

} // namespace lumo::platform
