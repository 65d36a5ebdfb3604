#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumo::platform {

enum class CaptureKind { screen, window };

// One screen or top-level window as the platform lists it. Ids are stable while the screen or
// window exists ("screen:<n>" / "window:<handle>"); names are UTF-8.
struct CaptureTarget {
    std::string id;
    std::string name;
    CaptureKind kind = CaptureKind::screen;
    // Position on the virtual desktop and size in physical pixels.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A grabbed picture: 4 bytes per pixel, B G R X, rows without padding.
struct CaptureImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgrx;
};

// The desktop's capture facility. Each call is self-contained (opens and closes what it needs), so
// callers may run it on a worker thread. Standard types only: the Windows side is plain Win32.
class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    // Throws std::runtime_error with a readable text when the desktop can't be listed.
    [[nodiscard]] virtual std::vector<CaptureTarget> listTargets(CaptureKind kind) = 0;
    // A picture of the target scaled to fit maxWidth x maxHeight; an empty image when it can't be
    // grabbed (gone, minimised). Never throws.
    [[nodiscard]] virtual CaptureImage grabThumbnail(const CaptureTarget &target, int maxWidth, int maxHeight) = 0;
    // grabThumbnail of each target, in their order, for a backend that can share one connection
    // between them. Never throws: a failing target gets an empty image.
    [[nodiscard]] virtual std::vector<CaptureImage> grabThumbnails(const std::vector<CaptureTarget> &targets,
                                                                   int maxWidth, int maxHeight)
    {
        std::vector<CaptureImage> images;
        images.reserve(targets.size());
        for (const CaptureTarget &target : targets) {
            try {
                images.push_back(grabThumbnail(target, maxWidth, maxHeight));
            } catch (...) {
                // A backend that breaks its promise not to throw costs this one thumbnail only.
                images.emplace_back();
            }
        }
        return images;
    }
    // The GStreamer source fragment that captures the target (no trailing caps or converters).
    // Throws std::runtime_error when the target can't be captured.
    [[nodiscard]] virtual std::string captureLaunchLine(const CaptureTarget &target) = 0;
};

// The running desktop's backend: X11 on Linux (the DISPLAY of the process), Win32 on Windows.
[[nodiscard]] std::unique_ptr<CaptureBackend> createSystemCaptureBackend();

} // namespace lumo::platform
