#pragma once

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

namespace lumo {

// `abandoned`: downloaded, but nobody wanted it started any more (the window that asked had gone).
enum class InstallerOutcome { started, downloadFailed, notVerified, unsupportedType, abandoned };

// Downloads an installer and hands it to the system; the caller shows notices and ends the process.
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    // False where this platform never starts installers (Linux): the prompt opens the download page instead.
    [[nodiscard]] virtual bool canLaunchInstallers() const = 0;
    // Asked once the installer is downloaded and verified, right before it is started; empty: always.
    using StillWanted = std::function<bool()>;

    // url is already resolved and checked (https, or http to loopback).
    virtual QCoro::Task<InstallerOutcome> downloadAndStart(QUrl url, StillWanted stillWanted) = 0;
};

} // namespace lumo
