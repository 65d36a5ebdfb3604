#pragma once

#include "platform/capture/capture_backend.h"

#include <string>

namespace lumo::platform {

// Screens (RandR monitors) and top-level windows (EWMH client list, or the root's mapped children
// without a window manager) of an X11 display. Every call opens and closes its own connection, so
// any thread may call; X errors on that connection are recorded, never fatal.
class X11CaptureBackend final : public CaptureBackend {
public:
    // An empty name means the DISPLAY of the process.
    explicit X11CaptureBackend(std::string displayName = {});

    std::vector<CaptureTarget> listTargets(CaptureKind kind) override;
    CaptureImage grabThumbnail(const CaptureTarget &target, int maxWidth, int maxHeight) override;
    // All of them over one connection.
    std::vector<CaptureImage> grabThumbnails(const std::vector<CaptureTarget> &targets, int maxWidth,
                                             int maxHeight) override;
    std::string captureLaunchLine(const CaptureTarget &target) override;

private:
    std::string m_displayName;
};

} // namespace lumo::platform
