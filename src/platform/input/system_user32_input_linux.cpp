/*
 * Supplies the X11 backend; each call makes an object with its own connection.
 */
#include "platform/input/linux/x11_user32_input.h"
#include "platform/input/user32_input.h"

namespace lumo::platform {

std::unique_ptr<User32Input> createSystemUser32Input()
{
    return std::make_unique<X11User32Input>();
}

} // namespace lumo::platform
