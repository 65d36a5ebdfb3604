#include "core/access_token.h"

#include "core/preferences.h"
#include "platform/token_vault/token_vault.h"

#include <QLoggingCategory>

namespace lumo {

Q_LOGGING_CATEGORY(lcAccessToken, "lumo.core.token")

namespace {

QString &tokenSlot()
{
    static QString token;
    return token;
}

std::unique_ptr<platform::TokenVault> &vaultSlot()
{
    static std::unique_ptr<platform::TokenVault> vault;
    return vault;
}

} // namespace

const QString &currentAccessToken()
{
    return tokenSlot();
}

bool isLoggedIn()
{
    return !tokenSlot().isEmpty();
}

platform::TokenVault &tokenVault()
{
    auto &vault = vaultSlot();
    if (!vault) {
        vault = platform::createSystemTokenVault();
    }
    return *vault;
}

void setTokenVault(std::unique_ptr<platform::TokenVault> vault)
{
    vaultSlot() = std::move(vault);
}

void resetAccessTokenForTesting()
{
    tokenSlot().clear();
}

QCoro::Task<> loadAccessTokenAtStart()
{
    Preferences *preferences = co_await openPreferences();
    const auto stored = preferences->string(QString::fromLatin1(prefs::kAccessToken));
    if (!stored || stored->isEmpty()) {
        tokenSlot().clear();
        co_return;
    }
    const auto token = co_await tokenVault().unprotect(*stored);
    if (!token) {
        qCWarning(lcAccessToken) << "stored access token could not be unprotected; starting as a guest";
    }
    tokenSlot() = token.value_or(QString());
}

QCoro::Task<> saveAccountSession(std::optional<QString> token, std::optional<QString> fullName)
{
    tokenSlot() = token.value_or(QString());

    Preferences *preferences = co_await openPreferences();
    const QString tokenKey = QString::fromLatin1(prefs::kAccessToken);
    const auto previous = preferences->string(tokenKey);

    if (token && !token->isEmpty()) {
        const QString stored = co_await tokenVault().protect(*token);
        co_await preferences->setString(tokenKey, stored);
        if (fullName) {
            co_await preferences->setString(QString::fromLatin1(prefs::kFullName), *fullName);
        }
    } else {
        co_await preferences->remove(tokenKey);
        co_await preferences->remove(QString::fromLatin1(prefs::kFullName));
        co_await preferences->remove(QString::fromLatin1(prefs::kProfilePhotoPath));
    }

    // Only after the preferences point away from it, so a failed write never strands a live token.
    if (previous && !previous->isEmpty()) {
        co_await tokenVault().discard(*previous);
    }
}

} // namespace lumo
