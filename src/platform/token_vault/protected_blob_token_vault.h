#pragma once

#include "platform/token_vault/byte_protector.h"
#include "platform/token_vault/token_vault.h"

namespace lumo::platform {

// Stores the token as "v1:" + Base64 of a blob that a ByteProtector made (DPAPI on Windows).
class ProtectedBlobTokenVault final : public TokenVault {
public:
    explicit ProtectedBlobTokenVault(std::unique_ptr<ByteProtector> protector);

    QCoro::Task<QString> protect(QString secret) override;
    QCoro::Task<std::optional<QString>> unprotect(QString stored) override;
    QCoro::Task<> discard(QString stored) override;

private:
    std::unique_ptr<ByteProtector> m_protector;
};

} // namespace lumo::platform
