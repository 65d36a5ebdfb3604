/*
 * Windows builds get the shell notifier, whose show does nothing until setUp succeeds.
 */
#include "platform/notifications/desktop_notifier.h"
#include "platform/notifications/win/shell_notifier.h"

namespace lumo::platform {

std::unique_ptr<DesktopNotifier> createSystemDesktopNotifier()
{
    return std::make_unique<ShellNotifier>();
}

} // namespace lumo::platform
