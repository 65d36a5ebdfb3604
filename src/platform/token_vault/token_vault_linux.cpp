/*
 * Builds the Linux token vault, a KeychainTokenVault that the caller owns.
 */
#include "platform/token_vault/linux/keychain_token_vault.h"

namespace lumo::platform {

std::unique_ptr<TokenVault> createSystemTokenVault()
{
    return std::make_unique<KeychainTokenVault>();
}

} // namespace lumo::platform
