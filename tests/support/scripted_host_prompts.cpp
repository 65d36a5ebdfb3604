#include "support/scripted_host_prompts.h"

#include "remote/session/desktop_capturer.h"
#include "support/fake_host_machine.h"

#include <qcoro/qcorosignal.h>

namespace lumo::test {

ScriptedHostPrompts::ScriptedHostPrompts(std::shared_ptr<DesktopCapturer> capturer, QObject *parent)
    : QObject(parent), m_capturer(std::move(capturer))
{
}

QCoro::Task<std::optional<ConnectionRequestResult>> ScriptedHostPrompts::askConsent()
{
    ++consentCalls;
    if (holdConsent) {
        co_await qCoro(this, &ScriptedHostPrompts::consentReleased);
    }
    co_return consentAnswer;
}

QCoro::Task<QPointer<CaptureSource>> ScriptedHostPrompts::pickSource(PickerCancel cancel)
{
    ++pickerCalls;
    bool closed = false;
    if (cancel && pickerClosable) {
        // Answered from the event loop, as the real picker does: the session is still inside its stop.
        *cancel = [this, &closed] {
            closed = true;
            ++pickerClosedBySession;
            QMetaObject::invokeMethod(this, &ScriptedHostPrompts::releasePicker, Qt::QueuedConnection);
        };
    }
    // A test may end (and these prompts go) while a pick still waits for its sources.
    const Liveness::Token alive = m_liveness.token();
    if (holdPicker) {
        co_await qCoro(this, &ScriptedHostPrompts::pickerReleased);
        if (!alive) {
            co_return QPointer<CaptureSource>();
        }
    }
    if (cancel) {
        *cancel = {};
    }
    QPointer<CaptureSource> source;
    if (closed || pickerCancels) {
        source = nullptr;
    } else if (pick) {
        source = co_await pick();
    } else {
        source = co_await firstScreenSource(m_capturer);
    }
    if (!alive) {
        co_return QPointer<CaptureSource>();
    }
    ++pickerAnswers;
    co_return source;
}

} // namespace lumo::test
