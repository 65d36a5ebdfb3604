#pragma once

#include "remote/channels/file_transfer_prompts.h"
#include "core/async.h"
#include "remote/session/host_prompts.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace lumo {
class DesktopCapturer;
} // namespace lumo

namespace lumo::test {

// A host session's questions answered from a script: consent with `consentAnswer`, the source with
// the first screen of the capturer (or none, or what `pick` yields). Either question can be held
// open until the test lets it go; a held source question also ends when the session cancels it.
// An incoming file is refused, as by a side without a page.
class ScriptedHostPrompts final : public QObject, public HostPrompts, public FileTransferPrompts {
    Q_OBJECT

public:
    explicit ScriptedHostPrompts(std::shared_ptr<DesktopCapturer> capturer, QObject *parent = nullptr);

    QCoro::Task<std::optional<ConnectionRequestResult>> askConsent() override;
    QCoro::Task<QPointer<CaptureSource>> pickSource(PickerCancel cancel) override;

    // Held questions wait for these.
    void releaseConsent() { Q_EMIT consentReleased(); }
    void releasePicker() { Q_EMIT pickerReleased(); }

    std::optional<ConnectionRequestResult> consentAnswer = ConnectionRequestResult{true, std::nullopt};
    bool holdConsent = false;
    bool holdPicker = false;
    bool pickerCancels = false;
    // A source question the session can't close (it still drops the answer once stopped).
    bool pickerClosable = true;
    // When set, the source question's answer.
    std::function<QCoro::Task<QPointer<CaptureSource>>()> pick;

    int consentCalls = 0;
    int pickerCalls = 0;
    int pickerAnswers = 0;
    // How often the session closed a source question that was still open.
    int pickerClosedBySession = 0;

Q_SIGNALS:
    void consentReleased();
    void pickerReleased();

private:
    std::shared_ptr<DesktopCapturer> m_capturer;
    Liveness m_liveness;
};

} // namespace lumo::test
