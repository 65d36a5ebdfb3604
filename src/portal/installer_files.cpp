/*
 * Decides from an installer's address whether it may be fetched, what kind it is and what the
 * saved file is called, and builds the PowerShell script and arguments that install an MSI. The
 * functions keep no state and touch neither disk nor network; the caller writes the script and
 * starts it. The script's param block and the names in msiInstallArguments() form one contract and
 * must change together.
 */
#include "portal/installer_files.h"

#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

namespace lumo {

namespace {

[[nodiscard]] bool pathEndsWith(const QString &url, QLatin1StringView extension)
{
    const QString text = url.trimmed().toLower();
    const QUrl parsed(text);
    if (parsed.isValid() && !parsed.path().isEmpty()) {
        return parsed.path().endsWith(extension);
    }
    return text.endsWith(extension);
}

[[nodiscard]] std::string native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

} // namespace

// "Setup.EXE" gives "lumo-update.exe" and "a.tar.gz" gives "lumo-update.gz". A name without a dot
// leaves the extension empty, which the pattern rejects, so it gets the .msi default.
QString installerFileName(const QUrl &url)
{
    static const QRegularExpression plainExtension(QStringLiteral("^[a-z0-9]{1,16}$"));
    const QString name = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).fileName(QUrl::FullyDecoded);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (!plainExtension.match(extension).hasMatch()) {
        return QStringLiteral("lumo-update.msi");
    }
    return QStringLiteral("lumo-update.") + extension;
}

bool isMsiInstallerUrl(const QString &url)
{
    return pathEndsWith(url, QLatin1StringView(".msi"));
}

bool isExeInstallerUrl(const QString &url)
{
    return pathEndsWith(url, QLatin1StringView(".exe"));
}

bool isAcceptedInstallerUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1StringView("https")) {
        return true;
    }
    // Only a literal loopback address or localhost: any other name could resolve anywhere.
    const QString host = url.host();
    return scheme == QLatin1StringView("http") &&
           (host.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback());
}

// The script waits for the application to exit because msiexec can't simply replace files in use;
// after 25 rounds it goes on regardless. The exit code starts at 1603, so if msiexec can't be
// started the script reports failure. The application is started again only on 0 or 3010 and if
// its executable still exists.
QByteArray msiInstallScript()
{
    // Every path arrives as a [string] parameter and is used only as a value: -LiteralPath, and .NET's
    // process start (Start-Process would expand wildcards such as '[' in a folder name).
    static const QStringList lines{
        QStringLiteral("param("),
        QStringLiteral("    [Parameter(Mandatory = $true)][string]$InstallerPath,"),
        QStringLiteral("    [Parameter(Mandatory = $true)][string]$LogPath,"),
        QStringLiteral("    [Parameter(Mandatory = $true)][string]$AppPath,"),
        QStringLiteral("    [Parameter(Mandatory = $true)][int]$AppProcessId"),
        QStringLiteral(")"),
        QStringLiteral("$ErrorActionPreference = 'SilentlyContinue'"),
        QStringLiteral(""),
        QStringLiteral("# The application ends itself right after starting this script; give it up to 25 s."),
        QStringLiteral("for ($round = 0; $round -lt 25; $round++) {"),
        QStringLiteral("    if (-not (Get-Process -Id $AppProcessId)) { break }"),
        QStringLiteral("    Start-Sleep -Seconds 1"),
        QStringLiteral("}"),
        QStringLiteral(""),
        QStringLiteral("# Windows paths cannot hold '\"', so double quotes keep each path one msiexec argument."),
        QStringLiteral("$msi = New-Object System.Diagnostics.ProcessStartInfo"),
        QStringLiteral("$msi.FileName = Join-Path $env:SystemRoot 'System32\\msiexec.exe'"),
        QStringLiteral("$msi.Arguments = '/i \"' + $InstallerPath + '\" /passive /norestart REBOOT=ReallySuppress "
                       "MSIRESTARTMANAGERCONTROL=Disable /L*V \"' + $LogPath + '\"'"),
        QStringLiteral("$msi.UseShellExecute = $false"),
        QStringLiteral("$msi.CreateNoWindow = $true"),
        QStringLiteral("$exitCode = 1603"),
        QStringLiteral("$process = [System.Diagnostics.Process]::Start($msi)"),
        QStringLiteral("if ($process) {"),
        QStringLiteral("    $process.WaitForExit()"),
        QStringLiteral("    $exitCode = $process.ExitCode"),
        QStringLiteral("}"),
        QStringLiteral(""),
        QStringLiteral("# 3010: installed, a restart of Windows is pending."),
        QStringLiteral("if (($exitCode -eq 0 -or $exitCode -eq 3010) -and (Test-Path -LiteralPath $AppPath)) {"),
        QStringLiteral("    $app = New-Object System.Diagnostics.ProcessStartInfo"),
        QStringLiteral("    $app.FileName = $AppPath"),
        QStringLiteral("    $app.WorkingDirectory = Split-Path -LiteralPath $AppPath -Parent"),
        QStringLiteral("    $app.UseShellExecute = $false"),
        QStringLiteral("    [void][System.Diagnostics.Process]::Start($app)"),
        QStringLiteral("}"),
        QStringLiteral("exit $exitCode"),
    };
    // The three leading bytes are the UTF-8 byte-order mark. They are joined on as raw bytes,
    // outside the toUtf8() conversion.
    return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

// PowerShell hands everything after -File to the script, so its own switches must come before it.
// Each path is an element of its own and needs no quotes here. The script's parameters are
// mandatory and -NonInteractive rules out a prompt, so leaving one out makes the script fail.
std::vector<std::string> msiInstallArguments(const MsiInstallPaths &paths)
{
    return {
        "-NoProfile",
        "-NonInteractive",
        "-ExecutionPolicy",
        "Bypass",
        "-WindowStyle",
        "Hidden",
        "-File",
        native(paths.script),
        "-InstallerPath",
        native(paths.installer),
        "-LogPath",
        native(paths.log),
        "-AppPath",
        native(paths.application),
        "-AppProcessId",
        std::to_string(paths.processId),
    };
}

} // namespace lumo
