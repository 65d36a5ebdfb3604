#include "remote/session/rtc/gst_handles.h"

#include "platform/system/heap_arenas.h"

#include <mutex>

namespace lumo::rtc {

void ensureGstInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] {
        platform::limitHeapArenas(); // before GStreamer starts its threads
        gst_init(nullptr, nullptr);
    });
}

} // namespace lumo::rtc
