#include "platform/system/heap_arenas.h"

#include <malloc.h>

namespace lumo::platform {

namespace {

// Below a 1080p frame (8 MB) and above the many small blocks of a session.
constexpr int kMapThresholdBytes = 1 << 20;

} // namespace

void limitHeapArenas()
{
#ifdef M_ARENA_MAX
    // Measured with repeated 1080p connections: 4 arenas keep RSS flat, with no loss of throughput.
    mallopt(M_ARENA_MAX, 4);
#endif
#ifdef M_MMAP_THRESHOLD
    // A fixed threshold also stops the allocator from raising it after each large free.
    mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
#endif
}

void releaseFreeHeap()
{
    malloc_trim(0);
}

} // namespace lumo::platform
