/*
 * Asks the server for an optional update and for a required version, and turns the answers into
 * prompts, a started installer or a browser page. Timers and buttons enter through the two check
 * coroutines; both read the download descriptor, compare versions and hand over to a prompt
 * coroutine that can end in installFrom() or openDownloadPage(). Member flags keep these
 * coroutines from overlapping, which works because they share one thread and test and set a flag
 * without suspending in between. Code that resumes after a wait tests a liveness token before it
 * touches members, since the service may be gone by then.
 */
#include "portal/desktop_update_service.h"

#include "core/access_token.h"
#include "core/api_client.h"
#include "core/build_info.h"
#include "core/json.h"
#include "core/preferences.h"
#include "core/settings_group.h"
#include "portal/download_descriptor.h"
#include "portal/installer_launcher.h"
#include "portal/update_version.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <exception>
#include <optional>

namespace lumo {

Q_LOGGING_CATEGORY(lcUpdate, "lumo.portal.update")

namespace {

const QString kNotOffered = QStringLiteral("Şu an için uygulama güncellemesi sunulmuyor.");
const QString kNoVersionInfo = QStringLiteral("Güncelleme bilgisi şu an alınamadı. Lütfen daha sonra yeniden deneyin.");
const QString kCheckFailed =
    QStringLiteral("Güncelleme kontrolü yapılamadı. İnternet bağlantınızı kontrol edip yeniden deneyin.");
const QString kDownloadFailed =
    QStringLiteral("İndirme tamamlanamadı. Bağlantınızı kontrol edin veya indirme sayfasını kullanın.");
const QString kNotPrepared = QStringLiteral("Kurulum dosyası hazırlanamadı. Lütfen daha sonra yeniden deneyin.");
const QString kUnsupportedType =
    QStringLiteral("Bu kurulum türü otomatik başlatılamadı. İndirme bağlantısını tarayıcıdan açmayı deneyin.");

QString upToDate(const QString &running)
{
    return QStringLiteral("Kullandığınız sürüm güncel (v") + running + QStringLiteral(").");
}

// "requiredVersion", or "RequiredVersion" when that is absent or null; scalars as text, trimmed.
QString readRequiredVersion(const Json &reply)
{
    // A reply that is not an object throws here; checkRequiredVersion() catches it and only logs.
    const Json &object = strict::object(reply, "required desktop version");
    for (const std::string_view key : {std::string_view("requiredVersion"), std::string_view("RequiredVersion")}) {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) {
            continue;
        }
        // An unquoted number such as 3 still yields the text "3". An empty string counts as
        // present, so it ends the search, and the caller takes it as no requirement.
        return (it->is_string() ? toQString(it->get<std::string>()) : toQString(dumpJson(*it))).trimmed();
    }
    return {};
}

// The pointer is taken by value so that the coroutine frame keeps the preferences alive until the
// write ends, even if the service is destroyed meanwhile.
QCoro::Task<> storeLastCheckTime(std::shared_ptr<Preferences> preferences)
{
    co_await preferences->setInteger(QString::fromLatin1(prefs::kLastUpdateCheckMs),
                                     QDateTime::currentMSecsSinceEpoch());
}

} // namespace

// Opening a link and ending the process are stored as functions so that they can be replaced.
// QCoreApplication::exit() only asks the event loop to leave, so code after m_endProcess() still
// runs.
DesktopUpdateService::DesktopUpdateService(std::shared_ptr<ApiClient> api, std::shared_ptr<const AccessToken> token,
                                           std::shared_ptr<Preferences> preferences,
                                           std::shared_ptr<InstallerLauncher> launcher, QObject *parent)
    : QObject(parent), m_api(std::move(api)), m_token(std::move(token)), m_preferences(std::move(preferences)),
      m_launcher(std::move(launcher)), m_openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); }),
      m_endProcess([](int exitCode) { QCoreApplication::exit(exitCode); }),
      m_runningVersion(QString::fromUtf8(build::kAppVersion).trimmed())
{
}

DesktopUpdateService::~DesktopUpdateService()
{
    // Coroutines suspended at this moment resume later, find their token dead and return without
    // reading the destroyed members.
    m_liveness.invalidate();
}

void DesktopUpdateService::startUpdateChecks(std::weak_ptr<UpdatePrompts> prompts)
{
    m_prompts = std::move(prompts);
    // Without this a second start would leave the earlier timers firing beside the new ones, as
    // they are children of this object.
    stopUpdateTimers();
    m_firstCheckTimer = new QTimer(this);
    m_firstCheckTimer->setSingleShot(true);
    m_firstCheckTimer->setInterval(kFirstCheckDelay);
    connect(m_firstCheckTimer, &QTimer::timeout, this, &DesktopUpdateService::onUpdateTimer);
    // Both timers start together and share one slot: checks come at 8 seconds, then at 15 minutes,
    // 30 minutes and so on, counted from the start and not from the first check.
    m_periodicTimer = new QTimer(this);
    m_periodicTimer->setInterval(kPeriodicInterval);
    connect(m_periodicTimer, &QTimer::timeout, this, &DesktopUpdateService::onUpdateTimer);
    m_firstCheckTimer->start();
    m_periodicTimer->start();
    qCInfo(lcUpdate) << "[DesktopUpdate] checks scheduled";
}

void DesktopUpdateService::stopUpdateTimers()
{
    // Deleting a null pointer does nothing, so this also works before the first start.
    delete m_firstCheckTimer;
    m_firstCheckTimer = nullptr;
    delete m_periodicTimer;
    m_periodicTimer = nullptr;
    m_retryCount = 0;
}

bool DesktopUpdateService::areTimersRunning() const
{
    // The first-check timer is single-shot and goes inactive once it fires, so only the periodic
    // one tells whether checks are still scheduled.
    return m_periodicTimer != nullptr && m_periodicTimer->isActive();
}

void DesktopUpdateService::onUpdateTimer()
{
    // Neither check waits for the other. The optional prompt may open first; the mandatory flow
    // then withdraws it.
    spawn(checkForUpdate(true));
    spawn(checkRequiredVersion());
}

void DesktopUpdateService::scheduleUpdateRetry(bool automatic)
{
    // Bounds the wait for ready prompts to 40 retries of 500 ms, about 20 seconds. The call that
    // finds the count at 40 resets it and schedules nothing, so a later tick or button press
    // starts with a full allowance.
    if (m_retryCount >= kMaxRetries) {
        m_retryCount = 0;
        return;
    }
    ++m_retryCount;
    // With this object as context, a pending retry is dropped when the service is destroyed.
    QTimer::singleShot(kRetryDelay, this, [this, automatic] { spawn(checkForUpdate(automatic)); });
}

std::shared_ptr<UpdatePrompts> DesktopUpdateService::readyPrompts() const
{
    // Expired and not-ready prompts both come back as null, so callers have one case to test. The
    // strong reference keeps the prompts alive as long as the caller holds it, in runOptional()
    // across the whole question.
    std::shared_ptr<UpdatePrompts> prompts = m_prompts.lock();
    return prompts && prompts->isReady() ? prompts : nullptr;
}

void DesktopUpdateService::notice(const QString &message) const
{
    if (const auto prompts = readyPrompts()) {
        prompts->showNotice(message);
    }
}

bool DesktopUpdateService::openDownloadPage(const QString &url) const
{
    // Strict parsing leaves a malformed link invalid instead of repairing it, so the test below
    // refuses it.
    const QUrl target(url, QUrl::StrictMode);
    if (!isAllowedDownloadUrl(target)) {
        qCWarning(lcUpdate) << "[DesktopUpdate] download page not opened: not an https link";
        return false;
    }
    // setOpenUrl() accepts an empty function, and calling one would throw.
    return m_openUrl && m_openUrl(target);
}

QCoro::Task<> DesktopUpdateService::checkForUpdate(bool automatic)
{
    // Nothing is requested while no answer could be shown. The retry keeps the flag, so a button
    // pressed too early still gets its notice.
    if (!readyPrompts()) {
        scheduleUpdateRetry(automatic);
        co_return;
    }
    m_retryCount = 0;
    if (!automatic) {
        // A second press while the first check runs would stack a second progress indicator.
        if (m_manualCheckRunning) {
            co_return;
        }
        m_manualCheckRunning = true;
    }
    // The progress indicator belongs to the prompts it was opened on, even if the gate changes.
    const std::weak_ptr<UpdatePrompts> opened = m_prompts;
    if (!automatic) {
        // Not null here: it was tested at the top and nothing has suspended since.
        readyPrompts()->openCheckProgress();
    }
    const auto alive = m_liveness.token();
    std::optional<DownloadDescriptor> descriptor;
    bool failed = false;
    try {
        const Json group = co_await fetchSettingsGroup(m_api, QStringLiteral("download"));
        if (!alive) {
            co_return;
        }
        descriptor =
            readDownloadDescriptor(group, apiBaseUrl(m_preferences.get(), m_api ? m_api->baseUrl() : QString()));
        // Reached only when the reply could be read, so a failed check leaves the earlier time in
        // place. A reply that offers no download still counts as a check.
        co_await storeLastCheckTime(m_preferences);
        if (!alive) {
            co_return;
        }
    } catch (const std::exception &error) {
        // An exception can also arrive after a suspension, so the liveness test comes before any
        // member is used.
        if (!alive) {
            co_return;
        }
        qCInfo(lcUpdate) << "[DesktopUpdate] check failed:" << error.what();
        failed = true;
    }
    // Runs after success and failure alike and before any notice. If the flag stayed set, every
    // later press of the button would return at once.
    if (!automatic) {
        m_manualCheckRunning = false;
        if (const auto prompts = opened.lock()) {
            prompts->closeCheckProgress();
        }
    }
    // It captures locals by reference, so it may be used only while this coroutine is still
    // running.
    const auto manualNotice = [&](const QString &message) {
        if (!automatic) {
            notice(message);
        }
    };
    if (failed) {
        manualNotice(kCheckFailed);
        co_return;
    }
    if (!descriptor || !descriptor->active || descriptor->url.isEmpty()) {
        manualNotice(kNotOffered);
        co_return;
    }
    const QString offered = descriptor->version.value_or(QString()).trimmed();
    if (offered.isEmpty()) {
        manualNotice(kNoVersionInfo);
        co_return;
    }
    // A version that doesn't read as one says nothing about being up to date: the check failed.
    const std::optional<int> order = compareVersions(offered, m_runningVersion);
    if (!order) {
        qCInfo(lcUpdate) << "[DesktopUpdate] offered version is malformed:" << offered;
        manualNotice(kCheckFailed);
        co_return;
    }
    // 0 means the same version and a negative value an older offer; both count as up to date. With
    // 1.4 running, an offer of 1.4 or 1.3 stops here and 1.5 goes on.
    if (*order < 1) {
        manualNotice(upToDate(m_runningVersion));
        co_return;
    }
    if (automatic) {
        // An exact text match with the version last declined in an automatic prompt. After 2.1 is
        // declined, 2.1 stays silent while 2.2 is offered; a manual check ignores the stored
        // value.
        if (m_preferences->string(QString::fromLatin1(prefs::kSkippedUpdateVersion)) == offered) {
            co_return;
        }
    }
    // Single flight: the mandatory flow wins, and an open optional prompt is not stacked on.
    if (m_mandatoryActive || m_optionalOpen || !readyPrompts()) {
        co_return;
    }
    OptionalUpdatePrompt prompt{m_runningVersion, offered, automatic};
    co_await runOptional(descriptor->url, prompt);
}

// Both arguments are copied into the coroutine frame, so they stay valid however long the prompt
// is open.
QCoro::Task<> DesktopUpdateService::runOptional(QString url, OptionalUpdatePrompt prompt)
{
    const auto prompts = readyPrompts();
    if (!prompts) {
        co_return;
    }
    const auto alive = m_liveness.token();
    // Set without a suspension since the test in checkForUpdate(), so two checks can't both get
    // past it.
    m_optionalOpen = true;
    const UpdateChoice choice = co_await prompts->askOptional(prompt);
    if (!alive) {
        co_return;
    }
    m_optionalOpen = false;
    switch (choice) {
    case UpdateChoice::downloadPage:
        openDownloadPage(url);
        break;
    case UpdateChoice::install:
        if (m_mandatoryActive) {
            // The mandatory prompt took over meanwhile; its own choice decides.
            break;
        }
        co_await installFrom(url);
        break;
    case UpdateChoice::declined:
        // Only a refusal of an automatic prompt silences the version. Declining one that the user
        // asked for leaves the automatic offers as they were.
        if (prompt.automatic) {
            try {
                // A copy: the write completes even if this service goes meanwhile.
                const std::shared_ptr<Preferences> preferences = m_preferences;
                co_await preferences->setString(QString::fromLatin1(prefs::kSkippedUpdateVersion),
                                                prompt.offeredVersion);
            } catch (const PreferencesError &error) {
                qCWarning(lcUpdate) << "[DesktopUpdate] skipped version not stored:" << error.what();
            }
        }
        break;
    // The prompt was taken away rather than refused, so nothing is stored and the version can be
    // offered again.
    case UpdateChoice::withdrawn:
        break;
    }
}

QCoro::Task<> DesktopUpdateService::checkRequiredVersion()
{
    if (!m_token || !m_token->isLoggedIn() || !readyPrompts() || m_mandatoryActive) {
        co_return;
    }
    const auto alive = m_liveness.token();
    QString required;
    std::optional<DownloadDescriptor> descriptor;
    try {
        if (!m_api) {
            co_return;
        }
        const ApiResponse reply = co_await m_api->get(QStringLiteral("/api/portal/me/required-desktop-version"));
        if (!alive) {
            co_return;
        }
        required = readRequiredVersion(reply.data);
        // The download group is fetched only for a requirement newer than the running version,
        // which saves the second request in the other cases.
        if (required.isEmpty() || !isNewerVersion(required, m_runningVersion)) {
            co_return;
        }
        const Json group = co_await fetchSettingsGroup(m_api, QStringLiteral("download"));
        if (!alive) {
            co_return;
        }
        descriptor =
            readDownloadDescriptor(group, apiBaseUrl(m_preferences.get(), m_api ? m_api->baseUrl() : QString()));
    } catch (const std::exception &error) {
        // Failures stay out of the user's sight; while the timers run, the next tick asks again.
        qCInfo(lcUpdate) << "[DesktopUpdate] required-version check failed:" << error.what();
        co_return;
    }
    // The prompts may have gone during the two requests, so they are tested again.
    if (!readyPrompts()) {
        co_return;
    }
    MandatoryUpdatePrompt prompt{m_runningVersion, required};
    if (!descriptor || !descriptor->active || descriptor->url.isEmpty()) {
        co_await runUnavailable(prompt);
        co_return;
    }
    co_await runMandatory(descriptor->url, prompt);
}

QCoro::Task<> DesktopUpdateService::runMandatory(QString url, MandatoryUpdatePrompt prompt)
{
    // Two ticks can both get this far; the second one finds the first one's prompt.
    if (m_mandatoryActive) {
        co_return;
    }
    const auto alive = m_liveness.token();
    // Raised before the optional prompt is withdrawn, so no check can open another one in between.
    m_mandatoryActive = true;
    if (const auto prompts = readyPrompts()) {
        prompts->withdrawOptional();
    }
    // The prompt returns after every choice until the application ends itself.
    while (const auto prompts = readyPrompts()) {
        const UpdateChoice choice = co_await prompts->askMandatory(prompt);
        if (!alive) {
            co_return;
        }
        if (choice == UpdateChoice::downloadPage) {
            openDownloadPage(url);
            continue;
        }
        // Any answer other than install or the download page leaves the loop and clears the flag,
        // so a later check may ask again.
        if (choice != UpdateChoice::install) {
            break;
        }
        // False means no installer was started, for instance after a failed download or when the
        // browser was used instead. The flag stays set through the pause, then the question
        // returns.
        const bool ending = co_await installFrom(url);
        if (!alive || ending) {
            co_return;
        }
        co_await QCoro::sleepFor(kMandatoryReturnDelay);
        if (!alive) {
            co_return;
        }
    }
    // Also reached when the prompts are gone. Left set, it would block every later
    // required-version check and optional prompt.
    m_mandatoryActive = false;
}

QCoro::Task<> DesktopUpdateService::runUnavailable(MandatoryUpdatePrompt prompt)
{
    const auto prompts = readyPrompts();
    if (m_mandatoryActive || !prompts) {
        co_return;
    }
    const auto alive = m_liveness.token();
    m_mandatoryActive = true;
    prompts->withdrawOptional();
    const bool closeApp = co_await prompts->showUnavailable(prompt);
    if (!alive) {
        co_return;
    }
    // m_mandatoryActive stays set on this path, so no further prompt opens while the application
    // shuts down.
    if (closeApp) {
        qCInfo(lcUpdate) << "[DesktopUpdate] required version has no download, ending";
        m_endProcess(0);
        co_return;
    }
    m_mandatoryActive = false;
}

QCoro::Task<bool> DesktopUpdateService::installFrom(QString url)
{
    if (!readyPrompts()) {
        co_return false;
    }
    const QUrl target(url, QUrl::StrictMode);
    if (!isAllowedDownloadUrl(target)) {
        notice(kNotPrepared);
        co_return false;
    }
    if (!m_launcher || !m_launcher->canLaunchInstallers()) {
        // This platform never starts installers: the browser fetches it instead.
        openDownloadPage(url);
        co_return false;
    }
    const auto alive = m_liveness.token();
    // One download at a time: the optional prompt's install may still be downloading when the
    // mandatory one asks for its own. The second waits for the first, which shows the progress.
    while (m_installing) {
        // A loop, because one signal can wake several waiters: the first to resume sets
        // m_installing again and the others have to wait once more.
        co_await qCoro(this, &DesktopUpdateService::installerDownloadEnded);
        if (!alive) {
            co_return false;
        }
    }
    // The download waited for may have started its installer. True tells runMandatory() to stop
    // without downloading a second time.
    if (m_installerStarted) {
        co_return true;
    }
    if (!readyPrompts()) {
        co_return false;
    }
    const std::weak_ptr<UpdatePrompts> opened = m_prompts;
    readyPrompts()->openDownloadProgress();
    m_installing = true;
    // The prompts go with the main window: an installer downloaded after it has gone is not started.
    // A named value: g++ 12 destroys a temporary inside a co_await twice.
    InstallerLauncher::StillWanted stillWanted = [opened] {
        const auto shown = opened.lock();
        return shown && shown->isReady();
    };
    // Stands when the launcher throws, so an exception shows the same notice as a failed download.
    InstallerOutcome outcome = InstallerOutcome::downloadFailed;
    try {
        outcome = co_await m_launcher->downloadAndStart(target, std::move(stillWanted));
    } catch (const std::exception &error) {
        qCWarning(lcUpdate) << "[DesktopUpdate] installer download failed:" << error.what();
    }
    if (!alive) {
        co_return false;
    }
    // Cleared before the signal below goes out; a waiter that still saw it set would go back to
    // waiting with no later signal to wake it.
    m_installing = false;
    if (const auto shown = opened.lock()) {
        shown->closeDownloadProgress();
    }
    switch (outcome) {
    case InstallerOutcome::started:
        qCInfo(lcUpdate) << "[DesktopUpdate] installer started, ending";
        // Set before the signal for the same reason: the resumed waiter reads it to decide against
        // its own download.
        m_installerStarted = true;
        Q_EMIT installerDownloadEnded();
        co_await QCoro::sleepFor(kEndProcessDelay);
        // Only ending the process needs the service; the caller is told true either way.
        if (alive) {
            m_endProcess(0);
        }
        co_return true;
    case InstallerOutcome::downloadFailed:
        notice(kDownloadFailed);
        break;
    case InstallerOutcome::notVerified:
        notice(kNotPrepared);
        break;
    case InstallerOutcome::unsupportedType:
        notice(kUnsupportedType);
        break;
    case InstallerOutcome::abandoned:
        qCInfo(lcUpdate) << "[DesktopUpdate] the window went during the download; installer not started";
        break;
    }
    // The started case has already emitted and returned, so each download signals once. Without
    // this a waiting install would never resume.
    Q_EMIT installerDownloadEnded();
    co_return false;
}

} // namespace lumo
