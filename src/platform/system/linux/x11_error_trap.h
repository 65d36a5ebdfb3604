#pragma once

typedef struct _XDisplay Display;

namespace lumo::platform {

// XSetErrorHandler is process-wide, and Xlib's default handler ends the process. Connections
// registered here have their errors recorded instead (a window that vanished between two requests
// is normal for us); errors on any other connection go to the handler installed before ours.
// Thread-safe.
void trapXErrors(Display *display);
// Call after a final XSync, before XCloseDisplay.
void untrapXErrors(Display *display);
// The last error code recorded for the connection since the previous call (0: none), and resets it.
[[nodiscard]] int takeXError(Display *display);

} // namespace lumo::platform
