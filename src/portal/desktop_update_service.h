#pragma once

#include "core/async.h"
#include "portal/update_prompts.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace lumo {

class AccessToken;
class ApiClient;
class InstallerLauncher;
class Preferences;

namespace prefs {
inline constexpr char kSkippedUpdateVersion[] = "desktop_update_skipped_version";
inline constexpr char kLastUpdateCheckMs[] = "desktop_update_last_check_ms";
} // namespace prefs

// The desktop update of the main window: the optional check against the server's "download" group
// and the required-version check of the signed-in account, their schedule, and what each outcome
// shows through UpdatePrompts. One per process, made at start-up.
//
// Prompts never stack: while an optional prompt is open no second one opens, and while the
// mandatory flow runs (its prompt, a download, the pause before it returns) no optional prompt
// opens and an open one is withdrawn. GUI thread only.
class DesktopUpdateService final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFirstCheckDelay{8000};
    static constexpr std::chrono::milliseconds kPeriodicInterval{15 * 60 * 1000};
    static constexpr std::chrono::milliseconds kRetryDelay{500};
    static constexpr int kMaxRetries = 40;
    static constexpr std::chrono::milliseconds kEndProcessDelay{400};
    static constexpr std::chrono::milliseconds kMandatoryReturnDelay{600};

    using OpenUrl = std::function<bool(const QUrl &)>;
    using EndProcess = std::function<void(int exitCode)>;

    // `api` sends the checks (base URL and token are read when each request goes out); without a
    // launcher, or with one that can't start installers here, "install" opens the download page.
    // The required-version check runs only while `token` is signed in (none: never). The time of the
    // last check and a declined version are stored in `preferences`.
    DesktopUpdateService(std::shared_ptr<ApiClient> api, std::shared_ptr<const AccessToken> token,
                         std::shared_ptr<Preferences> preferences, std::shared_ptr<InstallerLauncher> launcher,
                         QObject *parent = nullptr);
    ~DesktopUpdateService() override;

    // The defaults open the system browser and quit the application.
    void setOpenUrl(OpenUrl openUrl) { m_openUrl = std::move(openUrl); }
    void setEndProcess(EndProcess endProcess) { m_endProcess = std::move(endProcess); }
    // The package version by default; trimmed.
    void setRunningVersion(const QString &version) { m_runningVersion = version.trimmed(); }
    [[nodiscard]] const QString &runningVersion() const { return m_runningVersion; }

    // Where prompts go from now on (the service keeps only a weak reference), then the first check
    // after kFirstCheckDelay and every kPeriodicInterval; earlier timers are stopped first.
    void startUpdateChecks(std::weak_ptr<UpdatePrompts> prompts);
    // Stops the two timers and the retry count; the prompts stay, so the buttons keep working.
    void stopUpdateTimers();
    // Only changes where prompts go (the gate's first frame, tests).
    void setPrompts(std::weak_ptr<UpdatePrompts> prompts) { m_prompts = std::move(prompts); }

    // The optional check; `automatic` for the timers, false for the buttons (which report every
    // outcome in a notice). Never throws.
    QCoro::Task<> checkForUpdate(bool automatic);
    QCoro::Task<> checkForUpdateManually() { return checkForUpdate(false); }
    // The minimum version the signed-in account must run; silent unless it is newer. Never throws.
    QCoro::Task<> checkRequiredVersion();
    QCoro::Task<> checkRequiredVersionAfterLogin() { return checkRequiredVersion(); }

    [[nodiscard]] int retryCount() const { return m_retryCount; }
    [[nodiscard]] bool isOptionalPromptOpen() const { return m_optionalOpen; }
    [[nodiscard]] bool isMandatoryFlowActive() const { return m_mandatoryActive; }
    [[nodiscard]] bool areTimersRunning() const;
    [[nodiscard]] bool isDownloadingInstaller() const { return m_installing; }

Q_SIGNALS:
    // An installer download ended (whatever its outcome); a waiting install may start its own.
    void installerDownloadEnded();

private:
    void onUpdateTimer();
    void scheduleUpdateRetry(bool automatic);
    [[nodiscard]] std::shared_ptr<UpdatePrompts> readyPrompts() const;
    void notice(const QString &message) const;
    bool openDownloadPage(const QString &url) const;
    QCoro::Task<> runOptional(QString url, OptionalUpdatePrompt prompt);
    QCoro::Task<> runMandatory(QString url, MandatoryUpdatePrompt prompt);
    QCoro::Task<> runUnavailable(MandatoryUpdatePrompt prompt);
    // True once the process is on its way out (an installer was started).
    QCoro::Task<bool> installFrom(QString url);

    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<const AccessToken> m_token;
    std::shared_ptr<Preferences> m_preferences;
    std::shared_ptr<InstallerLauncher> m_launcher;
    std::weak_ptr<UpdatePrompts> m_prompts;
    OpenUrl m_openUrl;
    EndProcess m_endProcess;
    QString m_runningVersion;
    QTimer *m_firstCheckTimer = nullptr;
    QTimer *m_periodicTimer = nullptr;
    int m_retryCount = 0;
    bool m_manualCheckRunning = false;
    bool m_optionalOpen = false;
    bool m_mandatoryActive = false;
    bool m_installing = false;
    // An installer is running and the process is about to end: nothing else is started.
    bool m_installerStarted = false;
    Liveness m_liveness;
};

} // namespace lumo
