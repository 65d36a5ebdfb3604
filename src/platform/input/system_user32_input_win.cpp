/*
 * Supplies the Win32 backend; each call makes a new object the caller owns.
 */
#include "platform/input/user32_input.h"
#include "platform/input/win/win32_user32_input.h"

namespace lumo::platform {

std::unique_ptr<User32Input> createSystemUser32Input()
{
    return std::make_unique<Win32User32Input>();
}

} // namespace lumo::platform
