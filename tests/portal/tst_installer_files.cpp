/*
 * Checks how an update address becomes an installer run: whether the address is accepted, which
 * kind of installer it names, what the local file is called, and the PowerShell script and
 * arguments that start msiexec. Most tests come in pairs, where a slot ending in _data fills a
 * table and the slot of the same name runs once for each row, reading the columns by name with
 * QFETCH. The script is compared with one golden text. The arguments are checked twice, first as a
 * list and then as the command line that platform::windowsCommandLine joins from it. The tests
 * only compare returned text and flags; they run neither the script nor an installer.
 */
#include "platform/installer/installer_shell.h"
#include "portal/installer_files.h"

#include <QTest>

#include <string>
#include <vector>

using namespace lumo;

using Strings = std::vector<std::string>;
Q_DECLARE_METATYPE(Strings)

namespace {

// The script as it must reach PowerShell; stored with LF here, written with CR LF after a BOM.
constexpr char kGoldenScript[] =
    "param(\n"
    "    [Parameter(Mandatory = $true)][string]$InstallerPath,\n"
    "    [Parameter(Mandatory = $true)][string]$LogPath,\n"
    "    [Parameter(Mandatory = $true)][string]$AppPath,\n"
    "    [Parameter(Mandatory = $true)][int]$AppProcessId\n"
    ")\n"
    "$ErrorActionPreference = 'SilentlyContinue'\n"
    "\n"
    "# The application ends itself right after starting this script; give it up to 25 s.\n"
    "for ($round = 0; $round -lt 25; $round++) {\n"
    "    if (-not (Get-Process -Id $AppProcessId)) { break }\n"
    "    Start-Sleep -Seconds 1\n"
    "}\n"
    "\n"
    "# Windows paths cannot hold '\"', so double quotes keep each path one msiexec argument.\n"
    "$msi = New-Object System.Diagnostics.ProcessStartInfo\n"
    "$msi.FileName = Join-Path $env:SystemRoot 'System32\\msiexec.exe'\n"
    "$msi.Arguments = '/i \"' + $InstallerPath + '\" /passive /norestart REBOOT=ReallySuppress "
    "MSIRESTARTMANAGERCONTROL=Disable /L*V \"' + $LogPath + '\"'\n"
    "$msi.UseShellExecute = $false\n"
    "$msi.CreateNoWindow = $true\n"
    "$exitCode = 1603\n"
    "$process = [System.Diagnostics.Process]::Start($msi)\n"
    "if ($process) {\n"
    "    $process.WaitForExit()\n"
    "    $exitCode = $process.ExitCode\n"
    "}\n"
    "\n"
    "# 3010: installed, a restart of Windows is pending.\n"
    "if (($exitCode -eq 0 -or $exitCode -eq 3010) -and (Test-Path -LiteralPath $AppPath)) {\n"
    "    $app = New-Object System.Diagnostics.ProcessStartInfo\n"
    "    $app.FileName = $AppPath\n"
    "    $app.WorkingDirectory = Split-Path -LiteralPath $AppPath -Parent\n"
    "    $app.UseShellExecute = $false\n"
    "    [void][System.Diagnostics.Process]::Start($app)\n"
    "}\n"
    "exit $exitCode\n";

// Each value is an element of its own right behind its parameter name, and nothing is quoted here.
// Quoting belongs to the later step that joins the list into one command line, so a path must
// appear in this list exactly as it was given.
Strings expectedArguments(const std::string &script, const std::string &installer, const std::string &log,
                          const std::string &app, const std::string &pid)
{
    // PowerShell stops reading its own options at -File: what follows the script path goes to the
    // script. The host options must therefore come first, and the four names after the script must
    // match those in the script's param() block.
    return {"-NoProfile",
            "-NonInteractive",
            "-ExecutionPolicy",
            "Bypass",
            "-WindowStyle",
            "Hidden",
            "-File",
            script,
            "-InstallerPath",
            installer,
            "-LogPath",
            log,
            "-AppPath",
            app,
            "-AppProcessId",
            pid};
}

} // namespace

// The class has no fields, so no test or row depends on what an earlier one left behind.
class TestInstallerFiles final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // In each row the expected name is lumo-update plus a suffix. The suffix comes from the last
    // segment of the path, in lower case, and falls back to msi when that segment has no usable
    // one. The name chosen by the server appears in no expected result.
    void fileName_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("expected");

        QTest::newRow("msi") << QUrl(QStringLiteral("https://lumo.example/dl/Lumo-1.2.msi"))
                             << QStringLiteral("lumo-update.msi");
        // The query must be cut off before the suffix is looked for: the last dot of the whole
        // address is in "?v=1.2.3" and would give "3". The capitals of MSI become lower case.
        QTest::newRow("upper-case MSI with a query")
            << QUrl(QStringLiteral("https://lumo.example/dl/LUMO.MSI?v=1.2.3")) << QStringLiteral("lumo-update.msi");
        // The fragment goes the same way as a query, or the suffix would read "exe#top".
        QTest::newRow("exe") << QUrl(QStringLiteral("https://lumo.example/setup.exe#top"))
                             << QStringLiteral("lumo-update.exe");
        QTest::newRow("other extension kept")
            << QUrl(QStringLiteral("https://lumo.example/pkg/lumo.zip")) << QStringLiteral("lumo-update.zip");
        QTest::newRow("no extension is msi")
            << QUrl(QStringLiteral("https://lumo.example/download")) << QStringLiteral("lumo-update.msi");
        // Searching the whole address for its last dot would find "exe" here, although the path
        // itself ends in "download".
        QTest::newRow("extension only in the query is none")
            << QUrl(QStringLiteral("https://lumo.example/download?file=setup.exe"))
            << QStringLiteral("lumo-update.msi");
        // The last dot of the path belongs to the folder, so a search of the full path would give
        // "2/download" as the suffix. Only the part after the last slash counts.
        QTest::newRow("folder with a dot, file without")
            << QUrl(QStringLiteral("https://lumo.example/v1.2/download")) << QStringLiteral("lumo-update.msi");
        // The segment after the last slash is empty here, and the result must still be a complete
        // file name.
        QTest::newRow("trailing slash") << QUrl(QStringLiteral("https://lumo.example/a.msi/"))
                                        << QStringLiteral("lumo-update.msi");
        // Windows takes '\' as a folder separator: an encoded one must not lead out of the folder.
        QTest::newRow("encoded backslashes cannot climb out")
            << QUrl(QStringLiteral("https://lumo.example/x.exe%5C..%5C..%5Cevil")) << QStringLiteral("lumo-update.msi");
        // Decoded, %2F is a slash and the last segment becomes "i", without a dot; left encoded,
        // the suffix would be "ms%2Fi", which is not a plain one. Both readings must end in the
        // msi fallback.
        QTest::newRow("encoded slash in the extension")
            << QUrl(QStringLiteral("https://lumo.example/a.ms%2Fi")) << QStringLiteral("lumo-update.msi");
        // Windows gives a colon in a path a meaning of its own, so a suffix such as "C:x" must not
        // reach the file name.
        QTest::newRow("drive-like extension")
            << QUrl(QStringLiteral("https://lumo.example/a.C:x")) << QStringLiteral("lumo-update.msi");
        // The suffix has 17 letters. The row fixes that this is too long, but not where exactly
        // the limit lies.
        QTest::newRow("over-long extension")
            << QUrl(QStringLiteral("https://lumo.example/a.abcdefghijklmnopq")) << QStringLiteral("lumo-update.msi");
    }

    void fileName()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, expected);
        QCOMPARE(installerFileName(url), expected);
    }

    // Two separate flags, because "neither" is a valid answer: several rows expect false for both,
    // and none expects true for both.
    void installerKind_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("isMsi");
        QTest::addColumn<bool>("isExe");

        QTest::newRow("msi") << QStringLiteral("https://lumo.example/a.msi") << true << false;
        // Blanks around the address and capitals in the suffix must not hide the kind.
        QTest::newRow("capital MSI and a query") << QStringLiteral(" https://lumo.example/A.MSI?v=2 ") << true << false;
        QTest::newRow("exe") << QStringLiteral("https://lumo.example/setup.EXE") << false << true;
        QTest::newRow("exe in the query only") << QStringLiteral("https://lumo.example/get?f=a.exe") << false << false;
        QTest::newRow("msi in the fragment only") << QStringLiteral("https://lumo.example/get#a.msi") << false << false;
        // Unlike installerFileName, which names such a download lumo-update.msi, the kind check
        // makes no guess: without a suffix the address is neither MSI nor EXE.
        QTest::newRow("no extension") << QStringLiteral("https://lumo.example/download") << false << false;
        // A text without scheme or host is still judged by its suffix.
        QTest::newRow("bare file name") << QStringLiteral("lumo.msi") << true << false;
        QTest::newRow("empty") << QString() << false << false;
    }

    void installerKind()
    {
        QFETCH(QString, url);
        QFETCH(bool, isMsi);
        QFETCH(bool, isExe);
        QCOMPARE(isMsiInstallerUrl(url), isMsi);
        QCOMPARE(isExeInstallerUrl(url), isExe);
    }

    // An installer fetched over plain http could be swapped on the way; only the dev backend on
    // this machine may use it.
    void acceptedUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("https") << QStringLiteral("https://lumo.example/a.msi") << true;
        // QUrl turns the scheme into lower case while parsing, so this address is equal to one
        // that starts with https.
        QTest::newRow("HTTPS upper case") << QStringLiteral("HTTPS://lumo.example/a.msi") << true;
        QTest::newRow("http to 127.0.0.1") << QStringLiteral("http://127.0.0.1:8080/a.msi") << true;
        // QUrl::host() returns an IPv6 address without its brackets, so the host to recognise is
        // "::1".
        QTest::newRow("http to ::1") << QStringLiteral("http://[::1]:8080/a.msi") << true;
        QTest::newRow("http to localhost") << QStringLiteral("http://localhost/a.msi") << true;
        QTest::newRow("http elsewhere") << QStringLiteral("http://lumo.example/a.msi") << false;
        QTest::newRow("http to a name that starts like loopback")
            << QStringLiteral("http://127.0.0.1.lumo.example/a.msi") << false;
        // Being local is no excuse for another scheme: loopback is an exception for http only.
        QTest::newRow("file") << QStringLiteral("file:///C:/Temp/a.msi") << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://lumo.example/a.msi") << false;
        // User name and password make the address unacceptable even over https.
        QTest::newRow("credentials in the address") << QStringLiteral("https://user:pw@lumo.example/a.msi") << false;
        QTest::newRow("relative") << QStringLiteral("/downloads/a.msi") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void acceptedUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QCOMPARE(isAcceptedInstallerUrl(QUrl(url)), accepted);
    }

    void scriptIsGoldenUtf8WithBomAndCrLf()
    {
        const QByteArray script = msiInstallScript();
        // Windows PowerShell reads a script without a BOM in the system's ANSI code page; the
        // three bytes mark it as UTF-8.
        QVERIFY(script.startsWith("\xEF\xBB\xBF"));
        // A copy that may be changed, since replace() on the next line works in place.
        QByteArray body = script.mid(3);
        // With the CR LF pairs removed, a remaining LF had no CR before it: "a\r\nb\n" becomes
        // "ab\n" and fails.
        QVERIFY2(!body.replace("\r\n", "").contains('\n'), "a line ends with a bare LF");
        // Relies on the step before it, which already took the paired CRs out of body. Run first,
        // this check would fail on the CR of a correct line end.
        QVERIFY2(!body.contains('\r'), "a stray CR");
        // The golden text has LF only, so replacing each LF gives exactly one CR LF per line. The
        // checks above merely name a line-end problem before this full comparison would report it
        // less clearly.
        QCOMPARE(script, QByteArray("\xEF\xBB\xBF") + QByteArray(kGoldenScript).replace("\n", "\r\n"));
    }

    // Hostile paths reach PowerShell as parameter values, each whole and unchanged, never inside
    // the script's code.
    void scriptArgumentsCarryHostilePaths_data()
    {
        // The tail is the expected command line from -File onwards; the fixed options before it
        // are the same for all rows and are checked in the test itself.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("commandLineTail");

        // Double quotes surround a value because it contains a blank. The single quote has no
        // meaning when Windows splits a command line, so it passes through unescaped.
        QTest::newRow("single quote and spaces")
            << QStringLiteral("C:\\Users\\O'Brien Smith\\AppData\\Local\\Temp\\lumo-update-a1B2c3")
            << QStringLiteral("D:\\Apps\\Lumo Desk'top\\LumoDesktop.exe")
            << QStringLiteral("-File \"C:\\Users\\O'Brien "
                              "Smith\\AppData\\Local\\Temp\\lumo-update-a1B2c3\\LumoRunMsiInstall.ps1\" "
                              "-InstallerPath \"C:\\Users\\O'Brien "
                              "Smith\\AppData\\Local\\Temp\\lumo-update-a1B2c3\\lumo-update.msi\" "
                              "-LogPath \"C:\\Users\\O'Brien "
                              "Smith\\AppData\\Local\\Temp\\lumo-update-a1B2c3\\lumo_msi_update.log\" "
                              "-AppPath \"D:\\Apps\\Lumo Desk'top\\LumoDesktop.exe\" -AppProcessId 4242");
        // Letters outside ASCII are no reason for quoting: the paths below the user folder stay
        // bare, and only the application path, with its blank, is quoted.
        QTest::newRow("non-ascii")
            << QStringLiteral("C:\\Users\\\u015E\u00FCkr\u00FC\\Temp\\lumo-update-x")
            << QStringLiteral("C:\\Program Files\\Lumo \u00C7al\u0131\u015Fma\\LumoDesktop.exe")
            << QStringLiteral("-File C:\\Users\\\u015E\u00FCkr\u00FC\\Temp\\lumo-update-x\\LumoRunMsiInstall.ps1 "
                              "-InstallerPath C:\\Users\\\u015E\u00FCkr\u00FC\\Temp\\lumo-update-x\\lumo-update.msi "
                              "-LogPath C:\\Users\\\u015E\u00FCkr\u00FC\\Temp\\lumo-update-x\\lumo_msi_update.log "
                              "-AppPath \"C:\\Program Files\\Lumo \u00C7al\u0131\u015Fma\\LumoDesktop.exe\" "
                              "-AppProcessId 4242");
        // Values after -File are taken literally, so $(...), the backtick and $env:x need no
        // escaping. The folder is quoted for its blanks alone, and the application path, which has
        // none, stays bare despite its dollar sign.
        QTest::newRow("PowerShell syntax in names")
            << QStringLiteral("C:\\T\\$(Remove-Item C)`;[x] & y") << QStringLiteral("C:\\A\\$env:x\\LumoDesktop.exe")
            << QStringLiteral("-File \"C:\\T\\$(Remove-Item C)`;[x] & y\\LumoRunMsiInstall.ps1\" "
                              "-InstallerPath \"C:\\T\\$(Remove-Item C)`;[x] & y\\lumo-update.msi\" "
                              "-LogPath \"C:\\T\\$(Remove-Item C)`;[x] & y\\lumo_msi_update.log\" "
                              "-AppPath C:\\A\\$env:x\\LumoDesktop.exe -AppProcessId 4242");
    }

    void scriptArgumentsCarryHostilePaths()
    {
        QFETCH(QString, folder);
        QFETCH(QString, app);
        QFETCH(QString, commandLineTail);

        // Windows paths as the launcher passes them there (the separators are already native).
        const MsiInstallPaths paths{folder + QStringLiteral("\\LumoRunMsiInstall.ps1"),
                                    folder + QStringLiteral("\\lumo-update.msi"),
                                    folder + QStringLiteral("\\lumo_msi_update.log"), app, 4242};
        const Strings arguments = msiInstallArguments(paths);
        // toStdString() gives UTF-8, which is also what fromStdString() expects when the joined
        // line is turned back into a QString below.
        QCOMPARE(arguments, expectedArguments(paths.script.toStdString(), paths.installer.toStdString(),
                                              paths.log.toStdString(), app.toStdString(), "4242"));
        const QString line = QString::fromStdString(platform::windowsCommandLine(arguments));
        QVERIFY2(line.endsWith(commandLineTail), qPrintable(line));
        QVERIFY(
            line.startsWith(QStringLiteral("-NoProfile -NonInteractive -ExecutionPolicy Bypass -WindowStyle Hidden ")));
    }
};

// Creates only a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestInstallerFiles)
#include "tst_installer_files.moc"
