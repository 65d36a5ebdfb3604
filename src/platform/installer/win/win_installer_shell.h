#pragma once

#include "platform/installer/installer_shell.h"

#include <string>
#include <vector>

namespace lumo::platform {

// WinVerifyTrust (Authenticode, whole-chain revocation) followed by a check of the signing
// certificate's SHA-1 or SHA-256 thumbprint against the allow-list; CreateProcessW with an explicit
// program path (no search) for starts; ShellExecuteExW for the default application.
class WinInstallerShell final : public InstallerShell {
public:
    explicit WinInstallerShell(std::vector<std::string> pinnedThumbprints);

    [[nodiscard]] bool canStartInstallers() const override { return true; }
    [[nodiscard]] SignatureVerdict verifySignature(const std::string &path) const override;
    bool startProcess(const std::string &program, const std::vector<std::string> &arguments,
                      bool isWindowHidden) override;
    bool openWithDefaultApplication(const std::string &path) override;
    [[nodiscard]] std::string powerShellPath() const override;

private:
    std::vector<std::string> m_pins; // normalised: upper-case hex, 40 or 64 digits
};

} // namespace lumo::platform
