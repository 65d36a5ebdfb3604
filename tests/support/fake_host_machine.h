#pragma once

#include "platform/capture/fake/fake_capture_backend.h"
#include "platform/input/fake/recording_user32_input.h"
#include "remote/session/host_services.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

namespace lumo {
class CaptureSource;
class DesktopCapturer;
class InputInjector;
class RemoteSessionApi;
} // namespace lumo

namespace lumo::test {

// The host's machine, faked: input is recorded instead of injected, and capture sees one 640x360
// screen ("screen:0"). Its capturer and injector are what a host page or session is given; the
// injector records into the machine's input, so whatever was given them goes before the machine.
class FakeHostMachine final {
public:
    FakeHostMachine();
    ~FakeHostMachine();
    FakeHostMachine(const FakeHostMachine &) = delete;
    FakeHostMachine &operator=(const FakeHostMachine &) = delete;

    [[nodiscard]] platform::RecordingUser32Input &input() { return m_input; }
    [[nodiscard]] platform::FakeCaptureBackend &desktop() { return *m_desktop; }
    [[nodiscard]] const std::shared_ptr<DesktopCapturer> &capturer() const { return m_capturer; }
    [[nodiscard]] const std::shared_ptr<InputInjector> &injector() const { return m_injector; }
    // The host services of this machine, talking to the backend through `sessionApi`, over the
    // process's preferences file.
    [[nodiscard]] HostServices services(std::shared_ptr<RemoteSessionApi> sessionApi) const;

private:
    platform::RecordingUser32Input m_input;
    platform::FakeCaptureBackend *m_desktop = nullptr; // owned by the capturer
    std::shared_ptr<DesktopCapturer> m_capturer;
    std::shared_ptr<InputInjector> m_injector;
};

// The first screen `capturer` offers: a source prompt's answer when the user picks at once.
[[nodiscard]] QCoro::Task<QPointer<CaptureSource>> firstScreenSource(std::shared_ptr<DesktopCapturer> capturer);

} // namespace lumo::test
