#pragma once

namespace lumo::platform {

// The operating system as the backend knows it: "windows" or "linux".
[[nodiscard]] const char *platformName();

} // namespace lumo::platform
