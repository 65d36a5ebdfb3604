#include "platform/system/thread_priority.h"

#include <pthread.h>
#include <sched.h>

namespace lumo::platform {

bool setCurrentThreadBackground(bool background)
{
    // SCHED_BATCH keeps the thread's nice value and weight but drops its wake-up preemption. Unlike
    // a higher nice value (or SCHED_IDLE) an unprivileged thread may switch back to SCHED_OTHER.
    const sched_param param{};
    return pthread_setschedparam(pthread_self(), background ? SCHED_BATCH : SCHED_OTHER, &param) == 0;
}

} // namespace lumo::platform
