#include "platform/system/termination_request.h"

namespace lumo::platform {

void quitOnTerminationRequest(std::function<void()> quit)
{
    // Windows asks a GUI program to end through its windows (WM_CLOSE, WM_ENDSESSION), and a
    // named pipe goes with its process: nothing to add here.
    (void)quit;
}

} // namespace lumo::platform
