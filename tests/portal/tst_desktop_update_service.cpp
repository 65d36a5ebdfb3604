/*
 * Runs DesktopUpdateService against the dev server and compares the ordered list of prompts,
 * notices and progress events it causes. The server supplies the offered and required versions,
 * the scripted prompts supply the user's answers, and the fake launcher decides how a download
 * ends. Each test gets a new service wired to these, plus two callbacks that record opened pages
 * and exit codes instead of acting on them. Tests must set the server state, the choices and the
 * outcome before they start a check. Checks that end by themselves are awaited; those left waiting
 * on a prompt or a download are spawned and followed by polling.
 */
#include "account/account_fixture.h"
#include "core/access_token.h"
#include "core/preferences.h"
#include "portal/desktop_update_service.h"
#include "support/await.h"
#include "update_fakes.h"

#include <QTest>

#include <memory>
#include <optional>

using namespace lumo;
using lumo::test::FakeInstallerLauncher;
using lumo::test::ScriptedUpdatePrompts;

// These types are used as test data columns, which store their values in QVariant. The macro has
// to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(lumo::Json)
Q_DECLARE_METATYPE(lumo::InstallerOutcome)
Q_DECLARE_METATYPE(lumo::UpdateChoice)

namespace {

// The expected prompt and notice texts below spell this version out, so they must change with it.
const QString kRunning = QStringLiteral("1.2.17");
const QString kGroupPath = QStringLiteral("/api/settings/group/download");
// Used to look up which requests reached the server; the reply itself is set through setRequired.
const QString kRequiredPath = QStringLiteral("/api/portal/me/required-desktop-version");

// Notices are compared as whole strings with the recorded events, so a change to the service's
// wording must be repeated here.
const QString kNotOffered = QStringLiteral("notice: Şu an için uygulama güncellemesi sunulmuyor.");
const QString kNoInfo =
    QStringLiteral("notice: Güncelleme bilgisi şu an alınamadı. Lütfen daha sonra yeniden deneyin.");
const QString kUpToDate = QStringLiteral("notice: Kullandığınız sürüm güncel (v1.2.17).");
const QString kCheckFailed =
    QStringLiteral("notice: Güncelleme kontrolü yapılamadı. İnternet bağlantınızı kontrol edip yeniden deneyin.");
// This text and the next two belong to the three ways an install can fail: downloadFailed,
// notVerified and unsupportedType, in that order.
const QString kDownloadFailed =
    QStringLiteral("notice: İndirme tamamlanamadı. Bağlantınızı kontrol edin veya indirme sayfasını kullanın.");
const QString kNotPrepared =
    QStringLiteral("notice: Kurulum dosyası hazırlanamadı. Lütfen daha sonra yeniden deneyin.");
const QString kUnsupported =
    QStringLiteral("notice: Bu kurulum türü otomatik başlatılamadı. İndirme bağlantısını tarayıcıdan açmayı deneyin.");
// Manual checks show this pair before their result; automatic checks leave no such events.
const QString kProgressOpen = QStringLiteral("check progress open");
const QString kProgressClosed = QStringLiteral("check progress closed");
const QString kDownloadOpen = QStringLiteral("download progress open");
const QString kDownloadClosed = QStringLiteral("download progress closed");

} // namespace

// The two checks against the dev backend, with prompts and an installer that only record: which
// prompt or notice each situation ends in, what each choice does, and that prompts never stack.
class TestDesktopUpdateService final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void optionalCheck_data();
    void optionalCheck();
    void optionalChoice_data();
    void optionalChoice();
    void requiredCheck_data();
    void requiredCheck();
    void optionalPromptIsNotStacked();
    void mandatoryWithdrawsAndSuppressesOptional();
    void concurrentRequiredChecksShowOnePrompt();
    void checkWaitsForPrompts();
    void installerNotStartedAfterTheWindowWent();
    void oneInstallerDownloadAtATime_data();
    void oneInstallerDownloadAtATime();

private:
    void setDownload(const Json &windows);
    void setRequired(const std::optional<QString> &version);
    void logIn();
    // The offer from init has a relative address. The service is expected to resolve it against
    // the server's base address and add the offered version as a query, so "/files/lumo-setup.msi"
    // with version 1.3.0 gives this result.
    QString offeredUrl() const
    {
        return m_backend.backend.server.baseUrl() + QStringLiteral("/files/lumo-setup.msi?v=1.3.0");
    }

    test::AccountFixture m_backend;
    // The test keeps its own handle to the prompts and the launcher, which the service also uses,
    // so it can set answers and read events while a check is running.
    std::shared_ptr<ScriptedUpdatePrompts> m_prompts;
    std::shared_ptr<FakeInstallerLauncher> m_launcher;
    std::unique_ptr<DesktopUpdateService> m_service;
    // Filled by callbacks that capture this object; cleanup destroys the service while both lists
    // still exist.
    QList<QUrl> m_opened;
    QList<int> m_exitCodes;
};

void TestDesktopUpdateService::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.backend.server.errorString()));
}

void TestDesktopUpdateService::init()
{
    m_backend.reset();
    m_prompts = std::make_shared<ScriptedUpdatePrompts>();
    m_launcher = std::make_shared<FakeInstallerLauncher>();
    m_opened.clear();
    m_exitCodes.clear();
    // A new service for each test and data row keeps an open prompt, a retry count or an active
    // mandatory flow from carrying over into the next one.
    m_service =
        std::make_unique<DesktopUpdateService>(m_backend.backend.accountClient(), m_backend.backend.config.token,
                                               m_backend.backend.config.preferences, m_launcher);
    m_service->setRunningVersion(kRunning);
    // Recording the address keeps a browser from opening during the tests.
    m_service->setOpenUrl([this](const QUrl &url) {
        m_opened << url;
        return true;
    });
    // Really ending the process would stop the test run, so the exit code is just noted.
    m_service->setEndProcess([this](int code) { m_exitCodes << code; });
    m_service->setPrompts(m_prompts);
    // The base offer is active and newer than the running version. Data rows send only the keys
    // they change, and the rest of this offer stays in force.
    setDownload(Json{{"Url", "/files/lumo-setup.msi"}, {"Active", true}, {"Version", "1.3.0"}});
}

void TestDesktopUpdateService::cleanup()
{
    // Let flows still waiting on a prompt or a download end before their service goes.
    m_launcher->finishDownloads();
    // Withdrawn is the one answer that ends either kind of prompt with no follow-up: install would
    // begin a download, and a download page answer would bring the mandatory prompt back.
    m_prompts->answerOpen(UpdateChoice::withdrawn);
    QCoreApplication::processEvents();
    m_service.reset();
    // A second pass handles whatever the destruction itself queued, before the next test resets
    // the backend.
    QCoreApplication::processEvents();
}

void TestDesktopUpdateService::setDownload(const Json &windows)
{
    const auto reply = m_backend.backend.server.send("POST", QStringLiteral("/__test/download"),
                                                     QByteArray::fromStdString(windows.dump()),
                                                     {{"Content-Type", "application/json"}});
    QCOMPARE(reply.status, 204);
}

void TestDesktopUpdateService::setRequired(const std::optional<QString> &version)
{
    // No requirement is sent as an explicit JSON null, not as a missing key.
    const Json body{{"requiredVersion", version ? Json(version->toStdString()) : Json(nullptr)}};
    const auto reply =
        m_backend.backend.server.send("POST", QStringLiteral("/__test/required-desktop-version"),
                                      QByteArray::fromStdString(body.dump()), {{"Content-Type", "application/json"}});
    QCOMPARE(reply.status, 204);
}

void TestDesktopUpdateService::logIn()
{
    // Signs in with a plain request and stores the token by hand. It goes into the same token
    // object the service was built with, which is how the service comes to see a logged-in user.
    // Call it before starting a required version check.
    const auto account =
        m_backend.createAccount(QStringLiteral("ada@example.com"), QStringLiteral("Ada"), QStringLiteral("Parola123!"));
    const Json body{{"email", account.email.toStdString()}, {"password", account.password.toStdString()}};
    const auto reply =
        m_backend.backend.server.send("POST", QStringLiteral("/api/auth/login"), QByteArray::fromStdString(body.dump()),
                                      {{"Content-Type", "application/json"}});
    QCOMPARE(reply.status, 200);
    const QString token = QString::fromStdString(reply.json()["accessToken"].get<std::string>());
    test::await(m_backend.backend.config.token->saveAccountSession(token, QStringLiteral("Ada")));
    QVERIFY(m_backend.backend.config.token->isLoggedIn());
}

void TestDesktopUpdateService::optionalCheck_data()
{
    QTest::addColumn<bool>("automatic");
    // Merged into the "download.windows" value; null leaves the sample.
    QTest::addColumn<Json>("windows");
    // A status that replaces the group's reply (0: the real route), with its body.
    QTest::addColumn<int>("groupStatus");
    QTest::addColumn<Json>("groupBody");
    // A null string leaves the preference unset.
    QTest::addColumn<QString>("skipped");
    QTest::addColumn<QStringList>("expected");

    const QString autoPrompt = QStringLiteral("optional automatic v1.2.17 -> v1.3.0");
    const QString manualPrompt = QStringLiteral("optional manual v1.2.17 -> v1.3.0");
    const Json same = Json{{"Version", "1.2.17"}};
    const Json none = nullptr;

    // The automatic check goes straight to the prompt, with no progress events around it.
    QTest::newRow("automatic, newer: prompt") << true << none << 0 << none << QString() << QStringList{autoPrompt};
    QTest::newRow("manual, newer: progress then prompt")
        << false << none << 0 << none << QString() << QStringList{kProgressOpen, kProgressClosed, manualPrompt};
    QTest::newRow("automatic, same version: nothing") << true << same << 0 << none << QString() << QStringList{};
    QTest::newRow("manual, same version: up to date")
        << false << same << 0 << none << QString() << QStringList{kProgressOpen, kProgressClosed, kUpToDate};
    QTest::newRow("manual, padded same version: up to date")
        << false << Json{{"Version", " 1.2.17.0 "}} << 0 << none << QString()
        << QStringList{kProgressOpen, kProgressClosed, kUpToDate};
    // Reading just the leading numbers would make this 9.0 and offer an update. The suffix must
    // make the whole version unreadable instead.
    QTest::newRow("manual, malformed offered version: check failed, not up to date")
        << false << Json{{"Version", "9.0-beta"}} << 0 << none << QString()
        << QStringList{kProgressOpen, kProgressClosed, kCheckFailed};
    // The counterpart of the row above: cut down to 1.0, this would count as older and be reported
    // as up to date.
    QTest::newRow("manual, pre-release offered version: check failed")
        << false << Json{{"Version", "1.0-rc2"}} << 0 << none << QString()
        << QStringList{kProgressOpen, kProgressClosed, kCheckFailed};
    QTest::newRow("automatic, malformed offered version: nothing")
        << true << Json{{"Version", "latest"}} << 0 << none << QString() << QStringList{};
    QTest::newRow("manual, inactive: not offered") << false << Json{{"Active", false}} << 0 << none << QString()
                                                   << QStringList{kProgressOpen, kProgressClosed, kNotOffered};
    // Only a JSON boolean turns the offer on; the text "true" counts as inactive.
    QTest::newRow("manual, Active as text: not offered") << false << Json{{"Active", "true"}} << 0 << none << QString()
                                                         << QStringList{kProgressOpen, kProgressClosed, kNotOffered};
    QTest::newRow("manual, plain http to another host: not offered")
        << false << Json{{"Url", "http://downloads.example.com/lumo.msi"}} << 0 << none << QString()
        << QStringList{kProgressOpen, kProgressClosed, kNotOffered};
    // An active offer that lacks a version gets its own notice, apart from "not offered" and
    // "check failed".
    QTest::newRow("manual, no version: no info") << false << Json{{"Version", nullptr}} << 0 << none << QString()
                                                 << QStringList{kProgressOpen, kProgressClosed, kNoInfo};
    QTest::newRow("automatic, inactive: nothing")
        << true << Json{{"Active", false}} << 0 << none << QString() << QStringList{};
    QTest::newRow("manual, server error: check failed") << false << none << 500 << Json{{"message", "x"}} << QString()
                                                        << QStringList{kProgressOpen, kProgressClosed, kCheckFailed};
    QTest::newRow("automatic, server error: nothing")
        << true << none << 500 << Json{{"message", "x"}} << QString() << QStringList{};
    // Status 200 alone is not enough: the group must be a list, and an object is treated like a
    // failed request.
    QTest::newRow("manual, group not a list: check failed")
        << false << none << 200 << Json{{"key", "download.windows"}} << QString()
        << QStringList{kProgressOpen, kProgressClosed, kCheckFailed};
    QTest::newRow("automatic, skipped version: nothing")
        << true << none << 0 << none << QStringLiteral("1.3.0") << QStringList{};
    // The skipped version is compared as exact text. The trailing space makes "1.3.0 " a different
    // value, although version comparison ignores such padding.
    QTest::newRow("automatic, other version skipped: prompt")
        << true << none << 0 << none << QStringLiteral("1.3.0 ") << QStringList{autoPrompt};
    // A skip silences automatic checks only; a user who asks for a check still gets the offer.
    QTest::newRow("manual, skipped version still offered") << false << none << 0 << none << QStringLiteral("1.3.0")
                                                           << QStringList{kProgressOpen, kProgressClosed, manualPrompt};
}

void TestDesktopUpdateService::optionalCheck()
{
    QFETCH(bool, automatic);
    QFETCH(Json, windows);
    QFETCH(int, groupStatus);
    QFETCH(Json, groupBody);
    QFETCH(QString, skipped);
    QFETCH(QStringList, expected);

    if (!windows.is_null()) {
        setDownload(windows);
    }
    if (groupStatus != 0) {
        m_backend.backend.server.script("GET", kGroupPath, groupStatus, groupBody);
    }
    // Tests for null and not for empty, because a null column means that nothing was stored before
    // the check.
    if (!skipped.isNull()) {
        test::await(m_backend.backend.config.preferences->setString(QString::fromLatin1(prefs::kSkippedUpdateVersion),
                                                                    skipped));
    }
    // An answer must be ready in advance: a prompt without one stays open, and the await below
    // would not return.
    m_prompts->choices = {UpdateChoice::withdrawn};

    test::await(m_service->checkForUpdate(automatic));

    QCOMPARE(m_prompts->events, expected);
    QVERIFY(m_opened.isEmpty());
    QVERIFY(m_exitCodes.isEmpty());
    // The time of a check is recorded once the group was read, and only then.
    QCOMPARE(m_backend.backend.config.preferences->integer(QString::fromLatin1(prefs::kLastUpdateCheckMs)).has_value(),
             groupStatus == 0);
}

void TestDesktopUpdateService::optionalChoice_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<UpdateChoice>("choice");
    QTest::addColumn<bool>("canLaunch");
    QTest::addColumn<InstallerOutcome>("outcome");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("opensPage");
    QTest::addColumn<bool>("downloads");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<QString>("storedSkip");

    const auto started = InstallerOutcome::started;
    // Declining is remembered only for an automatic prompt. The next row gives the same answer to
    // a manual one and stores nothing.
    QTest::newRow("automatic no: version skipped")
        << true << UpdateChoice::declined << true << started << QStringList{} << false << false << false << "1.3.0";
    QTest::newRow("manual no: nothing stored")
        << false << UpdateChoice::declined << true << started << QStringList{} << false << false << false << QString();
    QTest::newRow("withdrawn: nothing stored")
        << true << UpdateChoice::withdrawn << true << started << QStringList{} << false << false << false << QString();
    QTest::newRow("download page opens the browser only") << true << UpdateChoice::downloadPage << true << started
                                                          << QStringList{} << true << false << false << QString();
    QTest::newRow("install started: process ends")
        << false << UpdateChoice::install << true << started << QStringList{kDownloadOpen, kDownloadClosed} << false
        << true << true << QString();
    // The optional flow ends after the notice. The mandatory flow shows its prompt again after the
    // same failure, as the required check rows show.
    QTest::newRow("install download failed: notice, no retry")
        << false << UpdateChoice::install << true << InstallerOutcome::downloadFailed
        << QStringList{kDownloadOpen, kDownloadClosed, kDownloadFailed} << false << true << false << QString();
    QTest::newRow("install not verified: notice")
        << false << UpdateChoice::install << true << InstallerOutcome::notVerified
        << QStringList{kDownloadOpen, kDownloadClosed, kNotPrepared} << false << true << false << QString();
    QTest::newRow("install unsupported type: notice")
        << false << UpdateChoice::install << true << InstallerOutcome::unsupportedType
        << QStringList{kDownloadOpen, kDownloadClosed, kUnsupported} << false << true << false << QString();
    // When the launcher cannot start installers, nothing is downloaded and the page opens instead,
    // so the outcome column has no effect in this row.
    QTest::newRow("install where installers never start: download page")
        << false << UpdateChoice::install << false << started << QStringList{} << true << false << false << QString();
}

void TestDesktopUpdateService::optionalChoice()
{
    QFETCH(bool, automatic);
    QFETCH(UpdateChoice, choice);
    QFETCH(bool, canLaunch);
    QFETCH(InstallerOutcome, outcome);
    QFETCH(QStringList, after);
    QFETCH(bool, opensPage);
    QFETCH(bool, downloads);
    QFETCH(bool, ends);
    QFETCH(QString, storedSkip);

    m_launcher->canLaunch = canLaunch;
    m_launcher->outcome = outcome;
    m_prompts->choices = {choice};

    test::await(m_service->checkForUpdate(automatic));

    QStringList events = m_prompts->events;
    // Manual rows record check progress and automatic ones do not. Removing those events leaves
    // the prompt first in both cases, so one expected list serves either kind.
    events.removeAll(kProgressOpen);
    events.removeAll(kProgressClosed);
    QVERIFY(!events.isEmpty());
    events.removeFirst(); // the prompt
    QCOMPARE(events, after);
    // The download page and the installer must use the same resolved address.
    QCOMPARE(m_opened, opensPage ? QList<QUrl>{QUrl(offeredUrl())} : QList<QUrl>{});
    QCOMPARE(m_launcher->requested, downloads ? QList<QUrl>{QUrl(offeredUrl())} : QList<QUrl>{});
    QCOMPARE(m_exitCodes, ends ? QList<int>{0} : QList<int>{});
    const auto skipped =
        m_backend.backend.config.preferences->string(QString::fromLatin1(prefs::kSkippedUpdateVersion));
    // An unset preference reads as an empty string here, which matches the rows that expect
    // nothing stored.
    QCOMPARE(skipped.value_or(QString()), storedSkip);
}

void TestDesktopUpdateService::requiredCheck_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("required");
    QTest::addColumn<bool>("downloadActive");
    // One answer is used per prompt, in order, so a row that expects the prompt twice supplies
    // two.
    QTest::addColumn<QList<UpdateChoice>>("choices");
    QTest::addColumn<InstallerOutcome>("outcome");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("pagesOpened");
    QTest::addColumn<QList<int>>("exitCodes");

    // The prompt names the required version, 1.4, and not the 1.3.0 on offer. The offer supplies
    // the download and does not have to reach the required version for the prompt to appear.
    const QString mandatory = QStringLiteral("mandatory v1.2.17 -> v1.4");
    const auto withdrawn = UpdateChoice::withdrawn;
    const auto install = UpdateChoice::install;
    const auto failed = InstallerOutcome::downloadFailed;

    QTest::newRow("guest: nothing") << false << "1.4" << true << QList<UpdateChoice>{} << failed << QStringList{} << 0
                                    << QList<int>{};
    // 1.2 is lower than 1.2.17, since the missing third part counts as less than 17.
    QTest::newRow("older required: nothing")
        << true << "1.2" << true << QList<UpdateChoice>{} << failed << QStringList{} << 0 << QList<int>{};
    QTest::newRow("none required: nothing")
        << true << QString() << true << QList<UpdateChoice>{} << failed << QStringList{} << 0 << QList<int>{};
    // An unreadable requirement must not lock the user out, so it is treated as if none were set,
    // although 1.4 would be newer.
    QTest::newRow("malformed required: nothing")
        << true << "1.4-beta" << true << QList<UpdateChoice>{} << failed << QStringList{} << 0 << QList<int>{};
    // With no active download the user has nothing to choose, so the notice is followed directly
    // by exit code 0.
    QTest::newRow("newer, no download: unavailable, app closes")
        << true << "1.4" << false << QList<UpdateChoice>{} << failed
        << QStringList{QStringLiteral("unavailable v1.2.17 -> 1.4")} << 0 << QList<int>{0};
    // Opening the page does not settle the requirement, so the prompt returns. The second answer,
    // withdrawn, is what ends the loop and lets the awaited check finish.
    QTest::newRow("download page, then the prompt again")
        << true << "1.4" << true << QList<UpdateChoice>{UpdateChoice::downloadPage, withdrawn} << failed
        << QStringList{mandatory, mandatory} << 1 << QList<int>{};
    QTest::newRow("download failed: notice, the prompt again")
        << true << "1.4" << true << QList<UpdateChoice>{install, withdrawn} << failed
        << QStringList{mandatory, kDownloadOpen, kDownloadClosed, kDownloadFailed, mandatory} << 0 << QList<int>{};
    QTest::newRow("signature refused: notice, the prompt again")
        << true << "1.4" << true << QList<UpdateChoice>{install, withdrawn} << InstallerOutcome::notVerified
        << QStringList{mandatory, kDownloadOpen, kDownloadClosed, kNotPrepared, mandatory} << 0 << QList<int>{};
    // One answer is enough here: a started installer leaves the loop and ends the process.
    QTest::newRow("installer started: process ends, no prompt again")
        << true << "1.4" << true << QList<UpdateChoice>{install} << InstallerOutcome::started
        << QStringList{mandatory, kDownloadOpen, kDownloadClosed} << 0 << QList<int>{0};
}

void TestDesktopUpdateService::requiredCheck()
{
    QFETCH(bool, loggedIn);
    QFETCH(QString, required);
    QFETCH(bool, downloadActive);
    QFETCH(QList<UpdateChoice>, choices);
    QFETCH(InstallerOutcome, outcome);
    QFETCH(QStringList, expected);
    QFETCH(int, pagesOpened);
    QFETCH(QList<int>, exitCodes);

    // The login comes first because a guest's check ends without asking the server.
    if (loggedIn) {
        logIn();
    }
    setRequired(required.isNull() ? std::nullopt : std::optional<QString>(required));
    // Only the active flag changes; the address and version set in init stay.
    setDownload(Json{{"Active", downloadActive}});
    m_prompts->choices.assign(choices.cbegin(), choices.cend());
    m_launcher->outcome = outcome;

    test::await(m_service->checkRequiredVersion());

    QCOMPARE(m_prompts->events, expected);
    QCOMPARE(m_opened.size(), pagesOpened);
    QCOMPARE(m_exitCodes, exitCodes);
    // The flow stays active once the process has been told to end, so no other prompt can open in
    // the meantime. After a withdrawn prompt, or when none was shown, it is inactive.
    QCOMPARE(m_service->isMandatoryFlowActive(), !exitCodes.isEmpty() && !expected.isEmpty());
    // A guest's check never reaches the server.
    QCOMPARE(m_backend.backend.server.requests(kRequiredPath).isEmpty(), !loggedIn);
}

void TestDesktopUpdateService::optionalPromptIsNotStacked()
{
    // Spawned and not awaited: no answer is scripted, so this check stays suspended at its prompt
    // until answerOpen is called.
    spawn(m_service->checkForUpdate(true));
    QTRY_VERIFY(m_service->isOptionalPromptOpen());
    // The next tick and a button press, while the first prompt waits for an answer.
    test::await(m_service->checkForUpdate(true));
    // Both awaited checks return while the first prompt is still open, which shows that they give
    // up and do not queue behind it.
    test::await(m_service->checkForUpdate(false));
    QCOMPARE(m_prompts->countOf(QStringLiteral("optional ")), 1);

    m_prompts->answerOpen(UpdateChoice::withdrawn);
    QTRY_VERIFY(!m_service->isOptionalPromptOpen());
    // The open prompt was answered directly; the next one needs a scripted answer so that its
    // check can be awaited.
    m_prompts->choices = {UpdateChoice::withdrawn};
    test::await(m_service->checkForUpdate(false));
    QCOMPARE(m_prompts->countOf(QStringLiteral("optional ")), 2);
}

void TestDesktopUpdateService::mandatoryWithdrawsAndSuppressesOptional()
{
    logIn();
    setRequired(QStringLiteral("1.4"));
    spawn(m_service->checkForUpdate(true));
    QTRY_VERIFY(m_service->isOptionalPromptOpen());

    // No answer is scripted for this prompt either. It stays open to the end of the test, and
    // cleanup closes it.
    spawn(m_service->checkRequiredVersion());
    QTRY_COMPARE(m_prompts->countOf(QStringLiteral("mandatory ")), 1);
    QTRY_VERIFY(!m_service->isOptionalPromptOpen());
    // The order matters: the optional prompt has to be gone before the mandatory one appears, or
    // the two would be stacked for a moment.
    QCOMPARE(m_prompts->events.mid(0, 3),
             (QStringList{QStringLiteral("optional automatic v1.2.17 -> v1.3.0"), QStringLiteral("withdrawn optional"),
                          QStringLiteral("mandatory v1.2.17 -> v1.4")}));
    // Withdrawn is not "Hayır": nothing is skipped.
    QVERIFY(
        !m_backend.backend.config.preferences->string(QString::fromLatin1(prefs::kSkippedUpdateVersion)).has_value());

    // While the mandatory prompt is up, no check opens the optional one.
    test::await(m_service->checkForUpdate(true));
    test::await(m_service->checkForUpdate(false));
    // The trailing space in the search text keeps the "withdrawn optional" event out of the count.
    QCOMPARE(m_prompts->countOf(QStringLiteral("optional ")), 1);
    QVERIFY(m_service->isMandatoryFlowActive());
}

void TestDesktopUpdateService::concurrentRequiredChecksShowOnePrompt()
{
    logIn();
    setRequired(QStringLiteral("1.4"));
    // Both checks of two ticks are in flight at once.
    spawn(m_service->checkRequiredVersion());
    // Both calls start before the event loop can deliver a reply, so neither can find the other's
    // prompt already open.
    spawn(m_service->checkRequiredVersion());
    QTRY_COMPARE(m_prompts->countOf(QStringLiteral("mandatory ")), 1);
    QVERIFY(m_backend.backend.server.waitForRequests(kRequiredPath, 1));
    // A third check made while the prompt is up must return at once without adding another.
    test::await(m_service->checkRequiredVersion());
    QCOMPARE(m_prompts->countOf(QStringLiteral("mandatory ")), 1);
}

void TestDesktopUpdateService::checkWaitsForPrompts()
{
    // Stands for a check that comes before there is anything to show prompts with.
    m_prompts->ready = false;
    m_prompts->choices = {UpdateChoice::withdrawn};
    // The check returns without an event but leaves a retry pending, which the count of 1 shows.
    test::await(m_service->checkForUpdate(false));
    QCOMPARE(m_service->retryCount(), 1);
    QVERIFY(m_prompts->events.isEmpty());
    m_prompts->ready = true;
    // The retry finds the prompts and runs the manual check with its progress indicator.
    QTRY_COMPARE(m_prompts->events,
                 (QStringList{kProgressOpen, kProgressClosed, QStringLiteral("optional manual v1.2.17 -> v1.3.0")}));
    // A check that got through clears the count, so a later wait starts again from zero.
    QCOMPARE(m_service->retryCount(), 0);
}

// The main window closes while the installer downloads: when the download ends there is nobody
// left to start it for, so nothing is started and the process doesn't end.
void TestDesktopUpdateService::installerNotStartedAfterTheWindowWent()
{
    // Holding the download leaves time to take the window away between the user's choice and the
    // end of the download.
    m_launcher->holdDownloads = true;
    m_prompts->choices = {UpdateChoice::install};
    spawn(m_service->checkForUpdate(false));
    QTRY_COMPARE(m_launcher->downloading, 1);

    // This must come before finishDownloads, so that the finished download finds no window.
    m_prompts->ready = false;
    m_launcher->finishDownloads();
    QTRY_VERIFY(!m_service->isDownloadingInstaller());
    // Longer than the pause before the process would end.
    QTest::qWait(int(DesktopUpdateService::kEndProcessDelay.count()) * 2);

    QCOMPARE(m_launcher->installersStarted, 0);
    QVERIFY(m_exitCodes.isEmpty());
    // The progress indicator is still closed, and no notice follows it, since nobody is there to
    // read one.
    QCOMPARE(m_prompts->events.last(), kDownloadClosed);
}

// The optional prompt's install is still downloading when the mandatory prompt asks for its own:
// the second waits for the first, so one progress indicator belongs to one download, never two
// downloads run at once and never two installers start.
void TestDesktopUpdateService::oneInstallerDownloadAtATime_data()
{
    QTest::addColumn<InstallerOutcome>("firstOutcome");
    QTest::addColumn<int>("downloads");
    QTest::addColumn<QStringList>("after"); // events after the mandatory prompt

    // The indicator was opened before the mandatory prompt, so just its closing follows. The
    // waiting install sees that an installer has started and requests nothing.
    QTest::newRow("first started: the second is not downloaded")
        << InstallerOutcome::started << 1 << QStringList{kDownloadClosed};
    // The launcher has one outcome for both downloads, so the second fails as well. The list is
    // the end of the first download with its notice, then the whole second download with its own.
    QTest::newRow("first failed: the second downloads after it")
        << InstallerOutcome::downloadFailed << 2
        << QStringList{kDownloadClosed, kDownloadFailed, kDownloadOpen, kDownloadClosed, kDownloadFailed};
}

void TestDesktopUpdateService::oneInstallerDownloadAtATime()
{
    QFETCH(InstallerOutcome, firstOutcome);
    QFETCH(int, downloads);
    QFETCH(QStringList, after);

    logIn();
    setRequired(QStringLiteral("1.4"));
    m_launcher->holdDownloads = true;
    m_launcher->outcome = firstOutcome;
    // The optional prompt takes the first answer and the mandatory prompt the second.
    m_prompts->choices = {UpdateChoice::install, UpdateChoice::install};
    spawn(m_service->checkForUpdate(true));
    // The optional prompt is already answered by now, so the mandatory check has a running
    // download to deal with and no open prompt to withdraw.
    QTRY_COMPARE(m_launcher->downloading, 1);

    spawn(m_service->checkRequiredVersion());
    QTRY_COMPARE(m_prompts->countOf(QStringLiteral("mandatory ")), 1);
    // The mandatory install waits: still one download, one progress indicator.
    QTest::qWait(50);
    // The pause above gives a wrongly started second download time to show up before the counts
    // are read.
    QCOMPARE(m_launcher->requested.size(), 1);
    QCOMPARE(m_prompts->countOf(kDownloadOpen), 1);

    m_launcher->finishDownloads();
    // When the first download failed, this waits for the second request, so that the next
    // finishDownloads call has a download to release. When it started, the count is already 1.
    QTRY_COMPARE(m_launcher->requested.size(), downloads);
    m_launcher->finishDownloads();
    QTRY_VERIFY(!m_service->isDownloadingInstaller());
    // Takes the events that follow the first mandatory prompt, cut to the expected length. The cut
    // is needed because a failed mandatory install shows its prompt again, which this test does
    // not compare.
    QTRY_COMPARE(m_prompts->events.mid(m_prompts->events.indexOf(QStringLiteral("mandatory v1.2.17 -> v1.4")) + 1)
                     .mid(0, after.size()),
                 after);
    // The highest number of downloads running together, which also catches an overlap that was
    // over before this line.
    QCOMPARE(m_launcher->mostAtOnce, 1);
    QVERIFY(m_launcher->installersStarted <= 1);
    if (firstOutcome == InstallerOutcome::started) {
        // The flows were spawned, so the exit code may arrive later, after the pause before the
        // process ends, and has to be polled for.
        QTRY_COMPARE(m_exitCodes, QList<int>{0});
    }
}

QTEST_MAIN(TestDesktopUpdateService)
#include "tst_desktop_update_service.moc"
