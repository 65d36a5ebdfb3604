#pragma once

#include "platform/capture/fake/fake_capture_backend.h"
#include "platform/input/fake/recording_user32_input.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

namespace lumo {
class CaptureSource;
class DesktopCapturer;
} // namespace lumo

namespace lumo::test {

// The host's machine, faked: input is recorded instead of injected, and capture sees one 640x360
// screen ("screen:0"). Installed as the process-wide injector backend and capturer while it lives.
class FakeHostMachine final {
public:
    FakeHostMachine();
    ~FakeHostMachine();
    FakeHostMachine(const FakeHostMachine &) = delete;
    FakeHostMachine &operator=(const FakeHostMachine &) = delete;

    [[nodiscard]] platform::RecordingUser32Input &input() { return m_input; }
    [[nodiscard]] platform::FakeCaptureBackend &desktop() { return *m_desktop; }

private:
    platform::RecordingUser32Input m_input;
    platform::FakeCaptureBackend *m_desktop = nullptr; // owned by the capturer
    std::unique_ptr<DesktopCapturer> m_capturer;
};

// The first screen the capturer offers: a source prompt's answer when the user picks at once.
[[nodiscard]] QCoro::Task<QPointer<CaptureSource>> firstScreenSource();

} // namespace lumo::test
