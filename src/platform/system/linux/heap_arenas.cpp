#include "platform/system/heap_arenas.h"

#include <malloc.h>

namespace lumo::platform {

void limitHeapArenas()
{
#ifdef M_ARENA_MAX
    // Measured with repeated 1080p connections: 4 arenas keep RSS flat, with no loss of throughput.
    mallopt(M_ARENA_MAX, 4);
#endif
}

} // namespace lumo::platform
