#pragma once

#include "platform/token_vault/byte_protector.h"

namespace lumo::platform {

// DPAPI in user scope: only the same Windows user on the same machine can undo it.
class DpapiByteProtector final : public ByteProtector {
public:
    [[nodiscard]] std::optional<Bytes> protect(const Bytes &plain) override;
    [[nodiscard]] std::optional<Bytes> unprotect(const Bytes &blob) override;
};

} // namespace lumo::platform
