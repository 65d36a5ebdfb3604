#pragma once

namespace lumo::platform {

// Marks the calling thread as background work, or back as ordinary work. Background threads still
// get their share of the CPU, but never cut in ahead of ordinary threads when they wake, so work
// that may fall behind (a recording) does not delay work that must not (the live picture).
// Both directions need no privileges, so a pooled thread can be handed back as it came. Returns
// false when the system refused; the thread then runs as before.
bool setCurrentThreadBackground(bool background);

} // namespace lumo::platform
