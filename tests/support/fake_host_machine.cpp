#include "support/fake_host_machine.h"

#include "remote/session/desktop_capturer.h"
#include "remote/session/input_injector.h"

namespace lumo::test {

FakeHostMachine::FakeHostMachine()
{
    InputInjector::resetForTesting();
    InputInjector::setBackendForTesting(&m_input);
    auto backend = std::make_unique<platform::FakeCaptureBackend>();
    m_desktop = backend.get();
    m_desktop->setTarget({"screen:0", "Ekran 1", platform::CaptureKind::screen, 0, 0, 640, 360});
    m_capturer = std::make_unique<DesktopCapturer>(std::move(backend));
    DesktopCapturer::setInstanceForTesting(m_capturer.get());
}

FakeHostMachine::~FakeHostMachine()
{
    DesktopCapturer::setInstanceForTesting(nullptr);
    m_capturer.reset();
    InputInjector::setBackendForTesting(nullptr);
}

QCoro::Task<QPointer<CaptureSource>> firstScreenSource()
{
    const QList<CaptureSource *> sources = co_await DesktopCapturer::instance().getSources(CaptureSourceType::screen);
    co_return QPointer<CaptureSource>(sources.value(0));
}

} // namespace lumo::test
