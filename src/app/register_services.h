#pragma once

namespace lumo {

// Fills serviceLocator() once per window; nothing is built until it is first looked up.
void registerServices();

} // namespace lumo
