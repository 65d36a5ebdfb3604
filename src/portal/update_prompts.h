#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace lumo {

// The answer of a prompt that offers an update. `withdrawn` means the prompt was closed by the
// program (the mandatory prompt took its place, or the window went away), not by the user.
enum class UpdateChoice { declined = 0, install = 1, downloadPage = 2, withdrawn };

struct OptionalUpdatePrompt {
    QString runningVersion;
    QString offeredVersion;
    // A timer check words the question differently from a button press.
    bool automatic = false;
};

struct MandatoryUpdatePrompt {
    QString runningVersion;
    QString requiredVersion;
};

// What the desktop update shows, as the update service needs it; the overlay dialogs implement it
// and the tests script it. Each open/close pair acts on the one overlay it opened, never on
// whatever else happens to be on top. GUI thread only.
class UpdatePrompts {
public:
    virtual ~UpdatePrompts() = default;

    // False while there is nowhere to show anything (no window content yet, or it is gone).
    [[nodiscard]] virtual bool isReady() const = 0;

    // The notice sheet with one "Tamam"; returns at once.
    virtual void showNotice(QString message) = 0;
    virtual void openCheckProgress() = 0;
    virtual void closeCheckProgress() = 0;
    virtual void openDownloadProgress() = 0;
    virtual void closeDownloadProgress() = 0;

    virtual QCoro::Task<UpdateChoice> askOptional(OptionalUpdatePrompt prompt) = 0;
    // Closes an open optional prompt with `withdrawn`; nothing when none is open.
    virtual void withdrawOptional() = 0;
    virtual QCoro::Task<UpdateChoice> askMandatory(MandatoryUpdatePrompt prompt) = 0;
    // The required version has no usable download; completes when "Uygulamayı kapat" is pressed
    // (true) or the prompt went away with its window (false).
    virtual QCoro::Task<bool> showUnavailable(MandatoryUpdatePrompt prompt) = 0;
};

} // namespace lumo
