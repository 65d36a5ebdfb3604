/*
 * Supplies the Linux build's system capture backend: a new X11CaptureBackend, owned by the caller.
 */
#include "platform/capture/capture_backend.h"
#include "platform/capture/linux/x11_capture_backend.h"

namespace lumo::platform {

std::unique_ptr<CaptureBackend> createSystemCaptureBackend()
{
    return std::make_unique<X11CaptureBackend>();
}

} // namespace lumo::platform
