/*
 * Moves the calling thread one step below normal priority, or to normal whatever it had before;
 * the pseudo-handle from GetCurrentThread needs no closing.
 */
#include "platform/system/thread_priority.h"

#include <windows.h>

namespace lumo::platform {

bool setCurrentThreadBackground(bool background)
{
    return SetThreadPriority(GetCurrentThread(), background ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_NORMAL) !=
           0;
}

} // namespace lumo::platform
