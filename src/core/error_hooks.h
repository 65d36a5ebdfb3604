#pragma once

#include <QString>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>

namespace lumo {

class RemoteLog;

// Version and build number joined by "+"; "unknown" when either can't be read.
[[nodiscard]] QString makeAppVersionText(const QString &version, const QString &buildNumber);

// The process's error hooks: built once at start-up (main owns them) over the process's remote log
// and handed to the application object and the start-up steps. GUI thread only.
class ErrorHooks final {
public:
    explicit ErrorHooks(std::shared_ptr<RemoteLog> log);
    // Uninstalls what install() hooked, so the next hooks start from a clean process.
    ~ErrorHooks();
    ErrorHooks(const ErrorHooks &) = delete;
    ErrorHooks &operator=(const ErrorHooks &) = delete;

    // Sets the log's version text and hooks Qt's message handler (critical messages go to the
    // remote log after the previous handler ran). Only the first call does anything; while other
    // hooks are installed, nothing at all.
    QCoro::Task<> install();
    [[nodiscard]] bool isInstalled() const { return m_installed; }
    // Where the hooks send their records; start-up hands the same log to everyone else.
    [[nodiscard]] const std::shared_ptr<RemoteLog> &log() const { return m_log; }

    // The last-resort handler for an exception escaping an event handler: sends the error to the
    // remote log when installed, then reports it as uncaught (the local log) as the default
    // reporting. Never throws.
    void handleEscapedException(std::exception_ptr error) const;

private:
    static void onFrameworkError(QtMsgType type, const QMessageLogContext &context, const QString &message);

    std::shared_ptr<RemoteLog> m_log;
    bool m_installed = false;
    QtMessageHandler m_previous = nullptr;
};

} // namespace lumo
