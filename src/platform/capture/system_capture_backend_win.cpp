/*
 * Supplies the Windows build's system capture backend: a new WinCaptureBackend, owned by the
 * caller.
 */
#include "platform/capture/capture_backend.h"
#include "platform/capture/win/win_capture_backend.h"

namespace lumo::platform {

std::unique_ptr<CaptureBackend> createSystemCaptureBackend()
{
    return std::make_unique<WinCaptureBackend>();
}

} // namespace lumo::platform
