#include "remote/session/rtc/gst_handles.h"

#include <mutex>

namespace lumo::rtc {

void ensureGstInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

} // namespace lumo::rtc
