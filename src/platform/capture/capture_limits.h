#pragma once

// Standard C++ only, and inline: both the X11 and the Win32 backend use it, and the Windows build
// check compiles the win/ sources on their own.

#include <algorithm>
#include <cstddef>
#include <string>

namespace lumo::platform {

// Bigger areas are refused: no real screen or window is that large, and the grab buffers stay bounded.
inline constexpr int kMaxCaptureSide = 16384;
inline constexpr std::size_t kMaxCaptureNameBytes = 512;

struct ThumbnailSize {
    int width = 0;
    int height = 0;
};

// A width x height picture scaled down (never up) to fit maxWidth x maxHeight, keeping its aspect;
// at least 1 x 1. An empty size for an empty picture.
[[nodiscard]] inline ThumbnailSize fitThumbnail(int width, int height, int maxWidth, int maxHeight)
{
    if (width <= 0 || height <= 0) {
        return {};
    }
    const double scale = std::min({1.0, double(maxWidth) / width, double(maxHeight) / height});
    return {std::clamp(int(width * scale), 1, std::max(1, maxWidth)),
            std::clamp(int(height * scale), 1, std::max(1, maxHeight))};
}

// Names come from other programs: cut at a sane length (on a UTF-8 character boundary) and drop
// control characters.
[[nodiscard]] inline std::string tidyCaptureName(std::string name)
{
    std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (name.size() > kMaxCaptureNameBytes) {
        std::size_t cut = kMaxCaptureNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) {
            --cut;
        }
        name.resize(cut);
    }
    return name;
}

} // namespace lumo::platform
