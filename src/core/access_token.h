#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace lumo {

namespace platform {
class TokenVault;
}

// The signed-in account's bearer token for this process; empty means a guest. Written only by
// loadAccessTokenAtStart() and saveAccountSession().
[[nodiscard]] const QString &currentAccessToken();
[[nodiscard]] bool isLoggedIn();

// Reads the protected token from the preferences (opening them). A stored value that can't be
// unprotected counts as no token.
QCoro::Task<> loadAccessTokenAtStart();

// Login (a token and the account's name) or logout (none). The token changes at once, before
// anything is awaited, so every request sent from here on carries the new state. Storage errors
// propagate after that.
QCoro::Task<> saveAccountSession(std::optional<QString> token, std::optional<QString> fullName = std::nullopt);

// The vault that protects the stored token; the system one unless replaced (tests use a fake).
[[nodiscard]] platform::TokenVault &tokenVault();
void setTokenVault(std::unique_ptr<platform::TokenVault> vault);

// Tests only: back to a guest without touching storage.
void resetAccessTokenForTesting();

} // namespace lumo
