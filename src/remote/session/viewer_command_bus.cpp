#include "remote/session/viewer_command_bus.h"

namespace lumo {

void ViewerCommandBus::post(const QString &sessionId, ViewerSessionCommand command)
{
    Q_EMIT commandPosted(ViewerSessionCommandEvent{sessionId, command});
}

} // namespace lumo
