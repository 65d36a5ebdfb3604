#pragma once

#include "platform/token_vault/token_vault.h"

#include <QHash>

namespace lumo::platform {

// In-memory vault for tests and demos: stored values are opaque references, never the secret.
class FakeTokenVault final : public TokenVault {
public:
    QCoro::Task<QString> protect(QString secret) override;
    QCoro::Task<std::optional<QString>> unprotect(QString stored) override;
    QCoro::Task<> discard(QString stored) override;

    // Scripting: make protect() throw, or lose every secret (as a wiped keyring would).
    void setFailProtect(bool fail) { m_failProtect = fail; }
    void forgetAll() { m_secrets.clear(); }
    [[nodiscard]] qsizetype size() const { return m_secrets.size(); }

private:
    QHash<QString, QString> m_secrets;
    int m_nextId = 1;
    bool m_failProtect = false;
};

} // namespace lumo::platform
