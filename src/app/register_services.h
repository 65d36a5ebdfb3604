#pragma once

#include "app/main_shell.h"

namespace lumo {

// Fills serviceLocator() once per window; nothing is built until it is first looked up.
void registerServices();

// What the main shell hands to its pages, taken from serviceLocator() once at start-up. Parts that
// were never registered stay empty, and their pages don't open.
[[nodiscard]] ShellServices shellServices();
// Only what every window has (ads, toasts): a detached viewer window has no shell.
[[nodiscard]] ShellServices windowServices();

} // namespace lumo
