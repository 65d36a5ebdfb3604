#include "platform/system/heap_arenas.h"

#include <windows.h>

namespace lumo::platform {

void limitHeapArenas()
{
    // The Windows heap has no per-thread arenas to cap.
}

void releaseFreeHeap()
{
    // Coalesces the free blocks of the process heap, which lets the heap decommit them.
    HeapCompact(GetProcessHeap(), 0);
}

} // namespace lumo::platform
