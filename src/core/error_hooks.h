#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>

namespace lumo {

// Version and build number joined by "+"; "unknown" when either can't be read.
[[nodiscard]] QString makeAppVersionText(const QString &version, const QString &buildNumber);

// Sets appVersionText and hooks Qt's message handler (critical messages go to the remote log after
// the previous handler ran) and the last-resort handler for exceptions escaping event handlers.
// Only the first call does anything.
QCoro::Task<> installErrorHooks();

// The last-resort handler's entry point, called by the application object when an event handler
// throws: sends the error to the remote log when the hooks are installed, then hands it to the
// uncaught-error handler (the start-up's guard) as the default reporting. Never throws.
void handleEscapedException(std::exception_ptr error);

// Tests only: uninstall the hooks and allow installErrorHooks() to run again.
void resetErrorHooksForTesting();

} // namespace lumo
