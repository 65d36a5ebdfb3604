#pragma once

#include "core/async.h"
#include "portal/installer_launcher.h"

#include <QString>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace lumo::platform {
class InstallerShell;
} // namespace lumo::platform

namespace lumo {

// Downloads an installer over plain HTTP (no base URL, no token) into a fresh private folder, has the
// platform check its signature and publisher, and starts it: an MSI through the install script, an
// EXE directly, anything else with the system's default application. The folder is kept only when
// something was started (the script still needs the files after this process ends). GUI thread only.
class HttpInstallerLauncher final : public InstallerLauncher {
public:
    struct Limits {
        // No byte for this long ends the download; a slow but moving one goes on.
        std::chrono::milliseconds inactivityTimeout{std::chrono::seconds(60)};
        qint64 maxBytes = qint64(1) << 30;
    };
    // Where the application runs from, for the restart after an MSI installation.
    struct Self {
        QString executablePath;
        qint64 processId = 0;
    };

    // `self` defaults to this process; `tempRoot` to the system's temporary folder.
    HttpInstallerLauncher(std::shared_ptr<platform::InstallerShell> shell, Limits limits);
    HttpInstallerLauncher(std::shared_ptr<platform::InstallerShell> shell, Limits limits, Self self, QString tempRoot);
    ~HttpInstallerLauncher() override;
    HttpInstallerLauncher(const HttpInstallerLauncher &) = delete;
    HttpInstallerLauncher &operator=(const HttpInstallerLauncher &) = delete;

    [[nodiscard]] bool canLaunchInstallers() const override;
    QCoro::Task<InstallerOutcome> downloadAndStart(QUrl url, StillWanted stillWanted) override;

private:
    enum class Download { complete, failed, timedOut, tooLarge };
    QCoro::Task<Download> download(QUrl url, QString path);
    QCoro::Task<bool> isTrusted(QString path);
    [[nodiscard]] bool start(const QUrl &url, const QString &folder, const QString &installer);

    std::shared_ptr<platform::InstallerShell> m_shell;
    Limits m_limits;
    Self m_self;
    QString m_tempRoot;
    std::unique_ptr<QNetworkAccessManager> m_network;
    Liveness m_liveness;
};

// The launcher of this build: the system's installer shell with the publisher pins set at build time.
[[nodiscard]] std::unique_ptr<InstallerLauncher> createSystemInstallerLauncher();

} // namespace lumo
