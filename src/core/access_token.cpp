/*
 * Holds the current token in memory and its vault-protected form in the preferences. Start-up
 * unprotects the stored text into memory. Login and logout change memory first, then the
 * preferences, and last of all discard the earlier stored value from the vault.
 */
#include "core/access_token.h"

#include "core/preferences.h"
#include "platform/token_vault/token_vault.h"

#include <QLoggingCategory>

namespace lumo {

Q_LOGGING_CATEGORY(lcAccessToken, "lumo.core.token")

AccessToken::AccessToken(std::shared_ptr<platform::TokenVault> vault, std::shared_ptr<Preferences> preferences)
    : m_vault(std::move(vault)), m_preferences(std::move(preferences))
{
}

AccessToken::~AccessToken() = default;

QCoro::Task<> AccessToken::loadAtStart()
{
    const auto stored = m_preferences->string(QString::fromLatin1(prefs::kAccessToken));
    if (!stored || stored->isEmpty()) {
        m_token.clear();
        co_return;
    }
    const auto token = co_await m_vault->unprotect(*stored);
    // The stored text stays in the preferences, so the next start tries it again.
    if (!token) {
        qCWarning(lcAccessToken) << "stored access token could not be unprotected; starting as a guest";
    }
    m_token = token.value_or(QString());
}

QCoro::Task<> AccessToken::saveAccountSession(std::optional<QString> token, std::optional<QString> fullName)
{
    m_token = token.value_or(QString());

    Preferences *preferences = m_preferences.get();
    const QString tokenKey = QString::fromLatin1(prefs::kAccessToken);
    // Read before the writes below, which replace or remove the only record of the old value.
    const auto previous = preferences->string(tokenKey);

    // An empty token counts as a logout, just like none.
    if (token && !token->isEmpty()) {
        const QString stored = co_await m_vault->protect(*token);
        co_await preferences->setString(tokenKey, stored);
        // A login without a name leaves the stored name as it was.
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
        co_await m_vault->discard(*previous);
    }
}

} // namespace lumo
