#include "app/lumo_application.h"

#include "core/build_info.h"
#include "core/error_hooks.h"
#include "platform/system/heap_arenas.h"

namespace lumo {

LumoApplication::LumoApplication(int &argc, char **argv, const ErrorHooks &hooks)
    : QApplication(argc, argv), m_hooks(hooks)
{
    setOrganizationName(QStringLiteral("Lumo"));
    setApplicationName(QStringLiteral("LumoDesktop"));
    setApplicationVersion(QString::fromUtf8(build::kAppVersion));
    // Before the first screen grab or video frame: those are what the allocator would keep.
    platform::limitHeapArenas();
}

bool LumoApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        m_hooks.handleEscapedException(std::current_exception());
        return false;
    }
}

} // namespace lumo
