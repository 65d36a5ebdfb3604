#include "remote/session/viewer_command_bus.h"

namespace lumo {

ViewerCommandBus &ViewerCommandBus::instance()
{
    static ViewerCommandBus *bus = new ViewerCommandBus; // lives as long as the process
    return *bus;
}

void postViewerSessionCommand(const QString &sessionId, ViewerSessionCommand command)
{
    Q_EMIT ViewerCommandBus::instance().commandPosted(ViewerSessionCommandEvent{sessionId, command});
}

} // namespace lumo
