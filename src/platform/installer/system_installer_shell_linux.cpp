#include "platform/installer/installer_shell.h"

namespace lumo::platform {

namespace {

// No installer format of this product runs here: the update prompt opens the download page instead.
class RefusingInstallerShell final : public InstallerShell {
public:
    [[nodiscard]] bool canStartInstallers() const override { return false; }
    [[nodiscard]] SignatureVerdict verifySignature(const std::string &) const override
    {
        return SignatureVerdict::invalid;
    }
    bool startProcess(const std::string &, const std::vector<std::string> &, bool) override { return false; }
    bool openWithDefaultApplication(const std::string &) override { return false; }
    [[nodiscard]] std::string powerShellPath() const override { return {}; }
};

} // namespace

std::unique_ptr<InstallerShell> createSystemInstallerShell(std::vector<std::string>)
{
    return std::make_unique<RefusingInstallerShell>();
}

} // namespace lumo::platform
