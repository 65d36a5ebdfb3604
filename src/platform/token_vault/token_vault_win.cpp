/*
 * Builds the Windows token vault by handing ownership of a DPAPI byte protector to a
 * ProtectedBlobTokenVault.
 */
#include "platform/token_vault/protected_blob_token_vault.h"
#include "platform/token_vault/win/dpapi_byte_protector.h"

namespace lumo::platform {

std::unique_ptr<TokenVault> createSystemTokenVault()
{
    return std::make_unique<ProtectedBlobTokenVault>(std::make_unique<DpapiByteProtector>());
}

} // namespace lumo::platform
