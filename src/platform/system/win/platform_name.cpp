/*
 * Gives the Windows build its fixed name, a literal the caller must not free.
 */
#include "platform/system/platform_name.h"

namespace lumo::platform {

const char *platformName()
{
    return "windows";
}

} // namespace lumo::platform
