/*
 * Puts a real capturer and injector on top of fake platform backends, so host code takes its usual
 * path while a test controls the screen and reads back the input.
 */
#include "support/fake_host_machine.h"

#include "core/preferences.h"
#include "remote/session/desktop_capturer.h"
#include "remote/session/input_injector.h"

namespace lumo::test {

FakeHostMachine::FakeHostMachine()
{
    auto backend = std::make_unique<platform::FakeCaptureBackend>();
    // Taken before the move below empties `backend`; it stays valid only as long as the capturer
    // keeps the backend.
    m_desktop = backend.get();
    m_desktop->setTarget({"screen:0", "Ekran 1", platform::CaptureKind::screen, 0, 0, 640, 360});
    m_capturer = std::make_shared<DesktopCapturer>(std::move(backend));
    m_injector = std::make_shared<InputInjector>(m_input);
}

FakeHostMachine::~FakeHostMachine() = default;

HostServices FakeHostMachine::services(std::shared_ptr<RemoteSessionApi> sessionApi) const
{
    HostServices services{std::move(sessionApi), m_capturer, m_injector};
    services.preferences = Preferences::openDefault();
    return services;
}

QCoro::Task<QPointer<CaptureSource>> firstScreenSource(std::shared_ptr<DesktopCapturer> capturer)
{
    const QList<CaptureSource *> sources = co_await capturer->getSources(CaptureSourceType::screen);
    // value(0) gives null for an empty list.
    co_return QPointer<CaptureSource>(sources.value(0));
}

} // namespace lumo::test
