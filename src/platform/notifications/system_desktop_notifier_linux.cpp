/*
 * Linux builds get the D-Bus notifier here, connected to the session bus.
 */
#include "platform/notifications/desktop_notifier.h"
#include "platform/notifications/linux/freedesktop_notifier.h"

namespace lumo::platform {

std::unique_ptr<DesktopNotifier> createSystemDesktopNotifier()
{
    return std::make_unique<FreedesktopNotifier>();
}

} // namespace lumo::platform
