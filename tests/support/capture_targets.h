#pragma once

#include "platform/capture/fake/fake_capture_backend.h"
#include "remote/session/desktop_capturer.h"

#include <memory>
#include <string>

namespace lumo::test {

// Screen `index` of a fake 1920x1080 desktop: "screen:<index>", named "Ekran <index + 1>".
inline platform::CaptureTarget screenTarget(int index)
{
    return {"screen:" + std::to_string(index),
            "Ekran " + std::to_string(index + 1),
            platform::CaptureKind::screen,
            0,
            0,
            1920,
            1080};
}

inline platform::CaptureTarget windowTarget(const std::string &id, const std::string &name)
{
    return {id, name, platform::CaptureKind::window, 10, 20, 800, 600};
}

// A capturer over a fake desktop that shows nothing until the test sets its targets.
struct FakeDesktop {
    FakeDesktop()
    {
        auto backend = std::make_unique<platform::FakeCaptureBackend>();
        fake = backend.get();
        capturer = std::make_unique<DesktopCapturer>(std::move(backend));
    }

    platform::FakeCaptureBackend *fake = nullptr; // owned by the capturer
    std::unique_ptr<DesktopCapturer> capturer;
};

} // namespace lumo::test
