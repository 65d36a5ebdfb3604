#pragma once

#include <optional>
#include <vector>

namespace lumo::platform {

// Encrypts bytes so that only the current OS user can decrypt them. Standard types only, so the
// Windows implementation builds without Qt.
class ByteProtector {
public:
    using Bytes = std::vector<unsigned char>;

    virtual ~ByteProtector() = default;
    [[nodiscard]] virtual std::optional<Bytes> protect(const Bytes &plain) = 0;
    [[nodiscard]] virtual std::optional<Bytes> unprotect(const Bytes &blob) = 0;
};

} // namespace lumo::platform
