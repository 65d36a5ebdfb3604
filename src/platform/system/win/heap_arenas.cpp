#include "platform/system/heap_arenas.h"

namespace lumo::platform {

void limitHeapArenas()
{
    // The Windows heap has no per-thread arenas to cap.
}

} // namespace lumo::platform
