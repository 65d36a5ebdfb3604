/*
 * Runs the installer launcher against a local dev server and a fake system shell, and checks both
 * its reported outcome and what it left behind. A download passes from the server into a new
 * folder under a temporary root, then to the signature check, and then, depending on its type, to
 * a script, a direct start or the default application. The fake shell is shared with the launcher:
 * tests set its answers before the call and read its records afterwards. Server, temporary root
 * and shell are reset or replaced before each row, so empty folders and empty records are
 * meaningful.
 */
#include "platform/installer/fake/fake_installer_shell.h"
#include "portal/http_installer_launcher.h"
#include "portal/installer_files.h"
#include "support/await.h"
#include "support/dev_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumo;
using lumo::platform::FakeInstallerShell;
using lumo::platform::SignatureVerdict;
using lumo::test::DevServer;

// Needed for the enum columns of the data tables.
Q_DECLARE_METATYPE(lumo::InstallerOutcome)
Q_DECLARE_METATYPE(lumo::platform::SignatureVerdict)

namespace {

// What the system was asked to do with the download.
enum class Handed { nothing, script, program, defaultApplication };

// 8192 bytes, and inclusive: the tables expect a file of 8192 to pass and one of 8193 to fail.
constexpr qint64 kTestCap = 8 * 1024;
// Holds both a space and an apostrophe, so the script's arguments are built from a path that needs
// care with quoting.
const QString kAppPath = QStringLiteral("/opt/Lumo Desk'top/LumoDesktop");
// Handed to the launcher with the path above and expected again in the script's arguments; no such
// process has to exist.
constexpr qint64 kAppPid = 4242;

} // namespace

// The macro must stand at global scope and after the enum is defined, so it can't join the two
// above.
Q_DECLARE_METATYPE(Handed)

class TestHttpInstallerLauncher final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One server serves the whole run. If it fails to start, QTest skips the remaining tests.
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.errorString())); }

    // Replacing the temporary root deletes the old one with its contents, so a folder left by one
    // row can't be counted in the next. The shell is replaced too, which drops its recorded calls.
    void init()
    {
        m_server.reset();
        m_tempRoot = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tempRoot->isValid());
        m_shell = std::make_shared<FakeInstallerShell>();
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("path"); // on the dev backend
        QTest::addColumn<int>("scriptedStatus"); // 0: the backend's own route
        QTest::addColumn<int>("scriptedDelayMs");
        QTest::addColumn<bool>("canStart");
        QTest::addColumn<SignatureVerdict>("verdict");
        QTest::addColumn<bool>("startSucceeds");
        QTest::addColumn<bool>("canOpen");
        QTest::addColumn<InstallerOutcome>("expected");
        QTest::addColumn<Handed>("handed");
        // -1 is distinct from a size: it means that the launcher must stop before the signature
        // check.
        QTest::addColumn<qint64>("expectedBytes"); // of the verified file; -1: nothing verified

        const auto trusted = SignatureVerdict::trusted;
        // The upper-case extension must still be recognised as msi, and the query must not count
        // as part of it.
        QTest::newRow("msi goes through the script")
            << QStringLiteral("/downloads/Lumo-2.0.MSI?size=5000") << 0 << 0 << true << trusted << true << true
            << InstallerOutcome::started << Handed::script << qint64(5000);
        QTest::newRow("exe is started directly")
            << QStringLiteral("/downloads/setup.exe?size=100") << 0 << 0 << true << trusted << true << true
            << InstallerOutcome::started << Handed::program << qint64(100);
        // No extension at all, so neither the script nor a direct start applies.
        QTest::newRow("other type goes to the default application")
            << QStringLiteral("/downloads/lumo-latest?size=10") << 0 << 0 << true << trusted << true << true
            << InstallerOutcome::started << Handed::defaultApplication << qint64(10);
        // The type is refused only after the download was verified, hence 10 bytes here, against
        // -1 in the next row, where nothing is downloaded.
        QTest::newRow("other type that nothing opens")
            << QStringLiteral("/downloads/lumo.pkg?size=10") << 0 << 0 << true << trusted << true << false
            << InstallerOutcome::unsupportedType << Handed::nothing << qint64(10);
        QTest::newRow("this system starts no installers")
            << QStringLiteral("/downloads/lumo.msi") << 0 << 0 << false << trusted << true << true
            << InstallerOutcome::unsupportedType << Handed::nothing << qint64(-1);
        QTest::newRow("http error") << QStringLiteral("/downloads/missing.msi") << 404 << 0 << true << trusted << true
                                    << true << InstallerOutcome::downloadFailed << Handed::nothing << qint64(-1);
        // The answer is held back for 20000 ms, far beyond the launcher's limit of 300 ms of
        // silence.
        QTest::newRow("server goes quiet")
            << QStringLiteral("/downloads/slow.msi") << 200 << 20000 << true << trusted << true << true
            << InstallerOutcome::downloadFailed << Handed::nothing << qint64(-1);
        // Here data does begin to flow, so the silence limit has to apply during the transfer too,
        // not just to the first answer.
        QTest::newRow("transfer stalls half-way")
            << QStringLiteral("/downloads/half.msi?size=4000&stallAfter=1000") << 0 << 0 << true << trusted << true
            << true << InstallerOutcome::downloadFailed << Handed::nothing << qint64(-1);
        QTest::newRow("larger than the cap")
            << QStringLiteral("/downloads/big.msi?size=%1").arg(kTestCap + 1) << 0 << 0 << true << trusted << true
            << true << InstallerOutcome::downloadFailed << Handed::nothing << qint64(-1);
        QTest::newRow("exactly the cap") << QStringLiteral("/downloads/full.exe?size=%1").arg(kTestCap) << 0 << 0
                                         << true << trusted << true << true << InstallerOutcome::started
                                         << Handed::program << kTestCap;
        // In this row and the next the file arrives whole and is checked, but a verdict other than
        // trusted must keep it from being handed over.
        QTest::newRow("signature does not verify")
            << QStringLiteral("/downloads/lumo.msi?size=10") << 0 << 0 << true << SignatureVerdict::invalid << true
            << true << InstallerOutcome::notVerified << Handed::nothing << qint64(10);
        QTest::newRow("signed by a publisher that is not pinned")
            << QStringLiteral("/downloads/lumo.exe?size=10") << 0 << 0 << true << SignatureVerdict::publisherNotPinned
            << true << true << InstallerOutcome::notVerified << Handed::nothing << qint64(10);
        // A failed start is reported as downloadFailed, and the shell must have no start on
        // record.
        QTest::newRow("the script does not start")
            << QStringLiteral("/downloads/lumo.msi?size=10") << 0 << 0 << true << trusted << false << true
            << InstallerOutcome::downloadFailed << Handed::nothing << qint64(10);
    }

    // Checks common to all rows come first; a row that didn't start anything ends after the
    // clean-up check, and only started rows go on to the folder, its permissions and the
    // hand-over.
    void outcomes()
    {
        QFETCH(QString, path);
        QFETCH(int, scriptedStatus);
        QFETCH(int, scriptedDelayMs);
        QFETCH(bool, canStart);
        QFETCH(SignatureVerdict, verdict);
        QFETCH(bool, startSucceeds);
        QFETCH(bool, canOpen);
        QFETCH(InstallerOutcome, expected);
        QFETCH(Handed, handed);
        QFETCH(qint64, expectedBytes);

        // Scripts and the request log are keyed by path without the query:
        // "/downloads/lumo.msi?size=10" becomes "/downloads/lumo.msi".
        const QString routePath = path.section(QLatin1Char('?'), 0, 0);
        if (scriptedStatus != 0) {
            DevServer::Script script;
            script.path = routePath;
            script.status = scriptedStatus;
            script.binaryBody = QByteArray("never mind");
            script.delayMs = scriptedDelayMs;
            m_server.script(script);
        }
        // Set before the launcher runs, since it consults the shell during the call.
        m_shell->setCanStart(canStart);
        m_shell->setVerdict(verdict);
        m_shell->setStartSucceeds(startSucceeds);
        m_shell->setCanOpen(canOpen);

        auto launcher = makeLauncher();
        const InstallerOutcome outcome = test::await(launcher->downloadAndStart(m_server.url(path), {}));
        QCOMPARE(outcome, expected);

        // Whether the system can start installers must be asked before the download, not after it.
        if (!canStart) {
            QVERIFY2(m_server.requests(routePath).isEmpty(), "downloaded although nothing could start it");
        }
        // Exactly one check per completed download and none for a failed one, so the front element
        // below exists whenever bytes are expected.
        QCOMPARE(m_shell->verified().size(), std::size_t(expectedBytes < 0 ? 0 : 1));
        if (expectedBytes >= 0) {
            const auto &verified = m_shell->verified().front();
            QVERIFY(verified.existed);
            QCOMPARE(qint64(verified.bytes.size()), expectedBytes);
            // Ten bytes, "lumo dev i", because the smallest verified download in the table is 10
            // bytes long and a longer prefix couldn't match it.
            QVERIFY(QByteArray::fromStdString(verified.bytes).startsWith(QByteArray("lumo dev installer").left(10)));
        }

        const QStringList folders = QDir(m_tempRoot->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (outcome != InstallerOutcome::started) {
            // Nothing half-downloaded or refused stays behind for someone else to start.
            QVERIFY2(folders.isEmpty(), qPrintable(folders.join(QLatin1Char(','))));
            QVERIFY(m_shell->started().empty());
            QVERIFY(m_shell->opened().empty());
            return;
        }
        // One folder per download; the installer, and for msi the script as well, lie inside it.
        QCOMPARE(folders.size(), 1);
        QVERIFY(folders.front().startsWith(QStringLiteral("lumo-update-")));
        const QString folder = m_tempRoot->filePath(folders.front());
        // Masks out the owner's bits and requires the rest to be empty, so no other account can
        // read or replace the installer between the check and the start.
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
        // The name is derived from the address with the launcher's own helper, then compared with
        // the path that was checked. The shell receives native separators, which differ from Qt's
        // on Windows.
        const QString installer = QDir(folder).filePath(installerFileName(m_server.url(path)));
        QCOMPARE(QString::fromStdString(m_shell->verified().front().path), QDir::toNativeSeparators(installer));

        switch (handed) {
        case Handed::script: {
            QCOMPARE(m_shell->started().size(), std::size_t(1));
            const auto &start = m_shell->started().front();
            QCOMPARE(start.program, m_shell->powerShellPath());
            QVERIFY(start.isWindowHidden);
            const QString script = QDir(folder).filePath(QString::fromLatin1(kMsiInstallScriptName));
            // Positional fields: script, installer, log, application path and process id. Swapping
            // two paths would still compile.
            const MsiInstallPaths paths{
                script, installer, QDir(folder).filePath(QString::fromLatin1(kMsiInstallLogName)), kAppPath, kAppPid};
            QCOMPARE(start.arguments, msiInstallArguments(paths));
            // The script must be on disk, complete and unchanged, because PowerShell is started
            // with its path.
            QFile written(script);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), msiInstallScript());
            break;
        }
        // The started program must be the same path that was verified, with no arguments and a
        // visible window.
        case Handed::program:
            QCOMPARE(m_shell->started().size(), std::size_t(1));
            QCOMPARE(QString::fromStdString(m_shell->started().front().program), QDir::toNativeSeparators(installer));
            QVERIFY(m_shell->started().front().arguments.empty());
            QVERIFY(!m_shell->started().front().isWindowHidden);
            break;
        // Opening a file and starting a program are recorded separately, so the started list has
        // to stay empty here.
        case Handed::defaultApplication:
            QVERIFY(m_shell->started().empty());
            QCOMPARE(m_shell->opened().size(), std::size_t(1));
            QCOMPARE(QString::fromStdString(m_shell->opened().front()), QDir::toNativeSeparators(installer));
            break;
        // Reached only if a row combines a started outcome with nothing handed over, which
        // contradicts itself.
        case Handed::nothing:
            QFAIL("started without handing anything over");
        }
    }

    // Every hop of a redirect must pass the same address rule as the first. 0.0.0.0 reaches this
    // machine's dev backend yet is no loopback address, so a request that slipped through shows up there.
    void refusedAddresses_data()
    {
        QTest::addColumn<bool>("isRedirect"); // else the address is given directly
        QTest::addColumn<QString>("target"); // %PORT%: the dev backend's port

        QTest::newRow("plain http to a non-loopback address")
            << false << QStringLiteral("http://0.0.0.0:%PORT%/downloads/escaped.msi");
        // The invalid top-level domain is reserved and never resolves, so no real machine is
        // contacted.
        QTest::newRow("plain http to another machine") << false << QStringLiteral("http://lumo.invalid/escaped.msi");
        QTest::newRow("file address") << false << QStringLiteral("file:///tmp/escaped.msi");
        QTest::newRow("redirect to plain http on a non-loopback address")
            << true << QStringLiteral("http://0.0.0.0:%PORT%/downloads/escaped.msi");
        QTest::newRow("redirect to a file") << true << QStringLiteral("file:///etc/passwd");
    }

    // In a redirect row the first address is on loopback and allowed, so the refusal has to come
    // from checking the Location target. Every row must end the same way: failed, nothing
    // verified, nothing left on disk.
    void refusedAddresses()
    {
        QFETCH(bool, isRedirect);
        QFETCH(QString, target);

        // The server's port is known only at run time, so the table holds a placeholder.
        target.replace(QStringLiteral("%PORT%"), QString::number(m_server.port()));
        QUrl url(target);
        if (isRedirect) {
            DevServer::Script script;
            script.path = QStringLiteral("/downloads/moved.msi");
            script.status = 302;
            script.headers.insert("Location", target.toUtf8());
            script.rawBody = QByteArray();
            m_server.script(script);
            url = m_server.url(QStringLiteral("/downloads/moved.msi"));
        }
        auto launcher = makeLauncher();
        QCOMPARE(test::await(launcher->downloadAndStart(url, {})), InstallerOutcome::downloadFailed);
        QVERIFY(m_server.requests(QStringLiteral("/downloads/escaped.msi")).isEmpty());
        QVERIFY(m_shell->verified().empty());
        QVERIFY(QDir(m_tempRoot->path()).isEmpty());
    }

    // The counterpart of the refused redirects: a hop that passes the address rule must be
    // followed to the end.
    void redirectOnLoopbackIsFollowed()
    {
        DevServer::Script script;
        script.path = QStringLiteral("/downloads/latest.exe");
        script.status = 302;
        script.headers.insert("Location", m_server.url(QStringLiteral("/downloads/v2.exe?size=42")).toEncoded());
        script.rawBody = QByteArray();
        m_server.script(script);

        auto launcher = makeLauncher();
        QCOMPARE(test::await(launcher->downloadAndStart(m_server.url(QStringLiteral("/downloads/latest.exe")), {})),
                 InstallerOutcome::started);
        QCOMPARE(m_shell->verified().size(), std::size_t(1));
        // The 42 bytes come from the size in the redirect's target, which shows that the second
        // address was fetched with its query intact.
        QCOMPARE(m_shell->verified().front().bytes.size(), std::size_t(42));
    }

    // The launcher may go away (the window closes) while a download hangs: the flow ends without
    // touching it, and nothing is started.
    void launcherGoneDuringDownload()
    {
        DevServer::Script script;
        script.path = QStringLiteral("/downloads/hang.msi");
        script.binaryBody = QByteArray("x");
        script.delayMs = 20000;
        m_server.script(script);

        // Built by hand with a limit of 60 seconds: with the usual 300 ms the silence limit could
        // end the download first, and the test would pass without the launcher having gone away.
        auto launcher = std::make_unique<HttpInstallerLauncher>(
            m_shell, HttpInstallerLauncher::Limits{std::chrono::seconds(60), kTestCap},
            HttpInstallerLauncher::Self{kAppPath, kAppPid}, m_tempRoot->path());
        auto task = launcher->downloadAndStart(m_server.url(QStringLiteral("/downloads/hang.msi")), {});
        // Waits until the request has reached the server, so the launcher is destroyed in the
        // middle of a download and not before it began.
        QVERIFY(m_server.waitForRequests(QStringLiteral("/downloads/hang.msi"), 1));
        launcher.reset();
        // The task outlives its launcher and must still finish, not hang. It is moved because a
        // QCoro task can't be copied.
        QCOMPARE(test::await(std::move(task)), InstallerOutcome::downloadFailed);
        QVERIFY(m_shell->verified().empty());
        QVERIFY(QDir(m_tempRoot->path()).isEmpty());
    }

    // The window that asked may be gone by the time the download is verified: the installer is
    // downloaded and checked, but nothing is started, opened or kept.
    void noLongerWantedIsNotStarted_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("msi") << QStringLiteral("/downloads/lumo.msi?size=10");
        QTest::newRow("exe") << QStringLiteral("/downloads/lumo.exe?size=10");
        QTest::newRow("other type") << QStringLiteral("/downloads/lumo-latest?size=10");
    }

    // Counts how often the callback is asked. It captures a local by reference, which holds
    // because the flow is awaited to its end inside this function.
    void noLongerWantedIsNotStarted()
    {
        QFETCH(QString, path);
        auto launcher = makeLauncher();
        int asked = 0;
        const auto wanted = [&asked] {
            ++asked;
            return false;
        };
        QCOMPARE(test::await(launcher->downloadAndStart(m_server.url(path), wanted)), InstallerOutcome::abandoned);
        // Asked exactly once, and the file was still verified, so the refusal comes late in the
        // flow and must remove what was already downloaded.
        QCOMPARE(asked, 1);
        QCOMPARE(m_shell->verified().size(), std::size_t(1));
        QVERIFY(m_shell->started().empty());
        QVERIFY(m_shell->opened().empty());
        QVERIFY(QDir(m_tempRoot->path()).isEmpty());
    }

private:
    // Call it after init, since it passes on the current shell and temporary root. The shell is
    // shared, so the test keeps access to the records the launcher produces.
    [[nodiscard]] std::unique_ptr<HttpInstallerLauncher> makeLauncher() const
    {
        // A short silence limit keeps the stalled case quick; the size cap is small for the same reason.
        return std::make_unique<HttpInstallerLauncher>(
            m_shell, HttpInstallerLauncher::Limits{std::chrono::milliseconds(300), kTestCap},
            HttpInstallerLauncher::Self{kAppPath, kAppPid}, m_tempRoot->path());
    }

    DevServer m_server;
    // Held by pointer so that init can replace it for each row, which removes the old directory.
    std::unique_ptr<QTemporaryDir> m_tempRoot;
    std::shared_ptr<FakeInstallerShell> m_shell;
};

// No widgets are involved, so a QCoreApplication is enough; the network code still needs its event
// loop.
QTEST_GUILESS_MAIN(TestHttpInstallerLauncher)
#include "tst_http_installer_launcher.moc"
