#pragma once

#include "app/main_shell.h"

namespace lumo {

class ServiceLocator;

// The process's network manager, its one API client and the account token it sends, registered
// before any other start-up step: the remote log (a new one unless start-up registered its own) and
// the localisation get the client at once, so even a start-up that fails early can report itself.
void registerNetworkServices(ServiceLocator &locator);

// Fills the locator with the rest, once per window (and the network first when start-up hasn't
// registered it yet); nothing else is built until it is first looked up.
void registerServices(ServiceLocator &locator);

// What the main shell hands to its pages, taken from the locator once at start-up. Parts that
// were never registered stay empty, and their pages don't open.
[[nodiscard]] ShellServices shellServices(ServiceLocator &locator);
// Only what every window has (ads, toasts, localization): a detached viewer window has no shell.
[[nodiscard]] ShellServices windowServices(ServiceLocator &locator);
// A detached viewer window's: what every window has, and what its one viewer session uses.
[[nodiscard]] ShellServices detachedWindowServices(ServiceLocator &locator);

} // namespace lumo
