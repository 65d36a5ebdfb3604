/*
 * Keeps secrets in a hash under numbered references: the first protect returns fake-vault:1, and
 * unprotect finds the secret by that exact string.
 */
#include "platform/token_vault/fake/fake_token_vault.h"

namespace lumo::platform {

QCoro::Task<QString> FakeTokenVault::protect(QString secret)
{
    if (m_failProtect) {
        // Thrown inside a coroutine, so the caller sees it at co_await.
        throw TokenVaultError("fake vault refuses to protect");
    }
    // The counter only goes up, even after discard or forgetAll, so an old reference can't name a
    // newer secret.
    const QString stored = QStringLiteral("fake-vault:%1").arg(m_nextId++);
    m_secrets.insert(stored, secret);
    co_return stored;
}

QCoro::Task<std::optional<QString>> FakeTokenVault::unprotect(QString stored)
{
    const auto it = m_secrets.constFind(stored);
    if (it == m_secrets.constEnd()) {
        co_return std::nullopt;
    }
    co_return *it;
}

QCoro::Task<> FakeTokenVault::discard(QString stored)
{
    m_secrets.remove(stored);
    co_return;
}

} // namespace lumo::platform
