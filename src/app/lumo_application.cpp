#include "app/lumo_application.h"

#include "core/build_info.h"
#include "core/error_hooks.h"

namespace lumo {

LumoApplication::LumoApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Lumo"));
    setApplicationName(QStringLiteral("LumoDesktop"));
    setApplicationVersion(QString::fromUtf8(build::kAppVersion));
}

bool LumoApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleEscapedException(std::current_exception());
        return false;
    }
}

} // namespace lumo
