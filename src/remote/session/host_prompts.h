#pragma once

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace lumo {

class CaptureSource;

// What the viewer is told when the user refuses, or closes the consent dialog without answering.
inline constexpr char kConsentRefusedReason[] = "Host baglanti istegini reddetti.";

// What the consent dialog yields.
struct ConnectionRequestResult {
    bool accepted = false;
    std::optional<QString> reason;
};

// Lets whoever asked close the source picker early, as if the user cancelled: the picker fills it
// in while it is up. Calling it once the picker has closed does nothing.
using PickerCancel = std::shared_ptr<std::function<void()>>;

// The questions a host session puts to its user. The host page answers them with its dialogs;
// tests answer them from a script. Both answers may come after the session was stopped: the
// session then drops them.
class HostPrompts {
public:
    virtual ~HostPrompts() = default;

    // Whether the viewer that asked may connect; none when the question went away unanswered.
    virtual QCoro::Task<std::optional<ConnectionRequestResult>> askConsent() = 0;
    // The screen or window to share, null when the user cancelled. `cancel` is filled in so that
    // a stop while the user still chooses can close the question.
    virtual QCoro::Task<QPointer<CaptureSource>> pickSource(PickerCancel cancel) = 0;
};

} // namespace lumo
