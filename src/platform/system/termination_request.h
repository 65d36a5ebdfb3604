#pragma once

#include <functional>

namespace lumo::platform {

// Runs `quit` on the GUI thread when the system asks the program to end (Linux: SIGTERM, SIGINT,
// SIGHUP, as at logout or from a terminal), so the program ends the ordinary way: destructors run,
// and what lives in the file system (the window bridge's socket file) is removed. A second request
// while quitting ends the program at once. Windows ends a GUI program through its windows, which
// the toolkit already handles: nothing to do there. Call once, after the application object exists.
void quitOnTerminationRequest(std::function<void()> quit);

} // namespace lumo::platform
