#include "platform/system/linux/x11_error_trap.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>

namespace lumo::platform {

namespace {

std::mutex g_errorMutex;
std::map<Display *, int> g_errorsByDisplay; // trapped connections -> last error code
XErrorHandler g_previousHandler = nullptr;
thread_local bool t_inHandler = false;

int recordXError(Display *display, XErrorEvent *event)
{
    XErrorHandler previous = nullptr;
    {
        const std::lock_guard lock(g_errorMutex);
        const auto found = g_errorsByDisplay.find(display);
        if (found != g_errorsByDisplay.end()) {
            found->second = event->error_code;
            return 0;
        }
        previous = g_previousHandler;
    }
    // Guards against a chain that leads back here.
    if (previous == nullptr || t_inHandler) {
        return 0;
    }
    t_inHandler = true;
    const int result = previous(display, event);
    t_inHandler = false;
    return result;
}

} // namespace

void trapXErrors(Display *display)
{
    // Installed once: other code (the screen source's thread) swaps handlers for a moment, and a
    // second install could take its temporary handler for the previous one or be undone by it.
    static std::once_flag installed;
    std::call_once(installed, [] {
        const std::lock_guard lock(g_errorMutex);
        g_previousHandler = XSetErrorHandler(recordXError);
    });
    const std::lock_guard lock(g_errorMutex);
    g_errorsByDisplay[display] = 0;
}

void untrapXErrors(Display *display)
{
    const std::lock_guard lock(g_errorMutex);
    g_errorsByDisplay.erase(display);
}

int takeXError(Display *display)
{
    const std::lock_guard lock(g_errorMutex);
    const auto found = g_errorsByDisplay.find(display);
    if (found == g_errorsByDisplay.end()) {
        return 0;
    }
    const int error = found->second;
    found->second = 0;
    return error;
}

} // namespace lumo::platform
