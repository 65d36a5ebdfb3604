#pragma once

#include <string>

namespace lumo::platform {

// The calling thread's stack as text, one frame per line; empty when the platform can't tell.
// Standard types only, so the Windows implementation builds without Qt.
[[nodiscard]] std::string currentStackTrace();

} // namespace lumo::platform
