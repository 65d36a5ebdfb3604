#pragma once

#include "platform/capture/capture_backend.h"

namespace lumo::platform {

// Monitors (EnumDisplayMonitors) and top-level windows (EnumWindows) of the interactive desktop,
// captured with d3d11screencapturesrc. Holds no handles between calls, so any thread may call.
class WinCaptureBackend final : public CaptureBackend {
public:
    WinCaptureBackend() = default;

    std::vector<CaptureTarget> listTargets(CaptureKind kind) override;
    CaptureImage grabThumbnail(const CaptureTarget &target, int maxWidth, int maxHeight) override;
    std::string captureLaunchLine(const CaptureTarget &target) override;
};

} // namespace lumo::platform
