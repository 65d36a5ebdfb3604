#pragma once

namespace lumo::platform {

// Caps the number of heap arenas the C library keeps, and has blocks of a megabyte and more (video
// frames, screen grabs) mapped on their own. Each short-lived streaming thread otherwise gets an
// arena of its own that outlives it, and the allocator's default raises its mapping threshold to
// the largest block freed so far, so that later frames landed in arenas that kept their pages after
// the session: every ended share or resume left tens of MB resident. Call once, early; does
// nothing where the allocator has no such arenas.
void limitHeapArenas();

// Hands the free pages the allocator still keeps back to the system. For when a session's
// pipelines have gone; safe on any thread.
void releaseFreeHeap();

} // namespace lumo::platform
