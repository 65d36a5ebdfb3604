/*
 * Pins are moved in unchanged, so they must already have the upper-case form that
 * parseThumbprintList produces.
 */
#include "platform/installer/installer_shell.h"
#include "platform/installer/win/win_installer_shell.h"

namespace lumo::platform {

std::unique_ptr<InstallerShell> createSystemInstallerShell(std::vector<std::string> pinnedThumbprints)
{
    return std::make_unique<WinInstallerShell>(std::move(pinnedThumbprints));
}

} // namespace lumo::platform
