#pragma once

#include "platform/token_vault/token_vault.h"

#include <chrono>

namespace lumo::platform {

// The desktop secret service (through QtKeychain). The preferences keep "keyring:<id>", a reference
// to one item; a fresh id per token ties the item to one preferences file, so runs with separate
// config folders don't read each other's token.
class KeychainTokenVault final : public TokenVault {
public:
    // serviceName groups the items in the keyring; the timeout keeps start-up from waiting forever
    // on a secret service that never answers (an unlock prompt nobody sees).
    explicit KeychainTokenVault(QString serviceName = QStringLiteral("LumoDesktop"),
                                std::chrono::milliseconds timeout = std::chrono::seconds(60));

    QCoro::Task<QString> protect(QString secret) override;
    QCoro::Task<std::optional<QString>> unprotect(QString stored) override;
    QCoro::Task<> discard(QString stored) override;

private:
    QString m_serviceName;
    std::chrono::milliseconds m_timeout;
};

} // namespace lumo::platform
