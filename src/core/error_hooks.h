#pragma once

#include <QString>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <exception>

namespace lumo {

// Version and build number joined by "+"; "unknown" when either can't be read.
[[nodiscard]] QString makeAppVersionText(const QString &version, const QString &buildNumber);

// The process's error hooks: built once at start-up (main owns them) and handed to the
// application object and the start-up steps. GUI thread only.
class ErrorHooks final {
public:
    ErrorHooks() = default;
    // Uninstalls what install() hooked, so the next hooks start from a clean process.
    ~ErrorHooks();
    ErrorHooks(const ErrorHooks &) = delete;
    ErrorHooks &operator=(const ErrorHooks &) = delete;

    // Sets appVersionText and hooks Qt's message handler (critical messages go to the remote log
    // after the previous handler ran). Only the first call does anything; while other hooks are
    // installed, nothing at all.
    QCoro::Task<> install();
    [[nodiscard]] bool isInstalled() const { return m_installed; }

    // The last-resort handler for an exception escaping an event handler: sends the error to the
    // remote log when installed, then hands it to the uncaught-error handler (the start-up's guard)
    // as the default reporting. Never throws.
    void handleEscapedException(std::exception_ptr error) const;

private:
    bool m_installed = false;
    QtMessageHandler m_previous = nullptr;
};

} // namespace lumo
