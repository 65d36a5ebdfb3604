#pragma once

#include <QUrl>

#include <qcoro/qcorotask.h>

namespace lumo {
enum class InstallerOutcome { started, downloadFailed, notVerified, unsupportedType };
// Downloads an installer and hands it to the system; the caller shows notices and ends the process.
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    // False where this platform never starts installers (Linux): the prompt opens the download page instead.
    [[nodiscard]] virtual bool canLaunchInstallers() const = 0;
    // url is already resolved and checked (https, or http to loopback).
    virtual QCoro::Task<InstallerOutcome> downloadAndStart(QUrl url) = 0;
};
} // namespace lumo
