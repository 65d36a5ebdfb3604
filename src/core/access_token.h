#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace lumo {

class Preferences;

namespace platform {
class TokenVault;
}

// The signed-in account's bearer token for this process; empty means a guest. Start-up builds one
// per process and hands it to the API client and to whatever asks who is signed in. GUI thread only.
class AccessToken final {
public:
    // The vault protects the token stored in `preferences` (the system's vault; tests hand in a fake).
    AccessToken(std::shared_ptr<platform::TokenVault> vault, std::shared_ptr<Preferences> preferences);
    ~AccessToken();
    AccessToken(const AccessToken &) = delete;
    AccessToken &operator=(const AccessToken &) = delete;

    [[nodiscard]] const QString &current() const { return m_token; }
    [[nodiscard]] bool isLoggedIn() const { return !m_token.isEmpty(); }

    // Reads the protected token from the preferences. A stored value that can't be
    // unprotected counts as no token.
    QCoro::Task<> loadAtStart();

    // Login (a token and the account's name) or logout (none). The token changes at once, before
    // anything is awaited, so every request sent from here on carries the new state. Storage errors
    // propagate after that.
    QCoro::Task<> saveAccountSession(std::optional<QString> token, std::optional<QString> fullName = std::nullopt);

    [[nodiscard]] platform::TokenVault &vault() const { return *m_vault; }

private:
    std::shared_ptr<platform::TokenVault> m_vault;
    std::shared_ptr<Preferences> m_preferences;
    QString m_token;
};

} // namespace lumo
