#include "platform/token_vault/token_vault.h"

// The one place that picks the vault per platform. Kept as a switch here rather than two Qt files,
// so that every Windows-only file stays free of Qt and is compiled by the mingw-w64 check.
#if defined(_WIN32)
#include "platform/token_vault/protected_blob_token_vault.h"
#include "platform/token_vault/win/dpapi_byte_protector.h"
#else
#include "platform/token_vault/linux/keychain_token_vault.h"
#endif

namespace lumo::platform {

std::unique_ptr<TokenVault> createSystemTokenVault()
{
#if defined(_WIN32)
    return std::make_unique<ProtectedBlobTokenVault>(std::make_unique<DpapiByteProtector>());
#else
    return std::make_unique<KeychainTokenVault>();
#endif
}

} // namespace lumo::platform
