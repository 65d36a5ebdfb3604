#pragma once

namespace lumo::platform {

// Caps the number of heap arenas the C library keeps. Each short-lived streaming thread otherwise
// gets an arena of its own that outlives it, so every ended WebRTC connection left 10-30 MB of
// resident memory behind. Call once, early; does nothing where the allocator has no such arenas.
void limitHeapArenas();

} // namespace lumo::platform
