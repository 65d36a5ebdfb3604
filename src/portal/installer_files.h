#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <string>
#include <vector>

namespace lumo {

// Names in the private folder an installer is downloaded into.
inline constexpr char kMsiInstallScriptName[] = "LumoRunMsiInstall.ps1";
inline constexpr char kMsiInstallLogName[] = "lumo_msi_update.log";

// "lumo-update" plus the lower-case extension of the URL's path ("lumo-update.msi" without one). An
// extension that isn't plain letters and digits counts as none: it must never add a folder part.
[[nodiscard]] QString installerFileName(const QUrl &url);

// Whether the URL names an MSI (an EXE) file: the path of the trimmed, lower-cased URL when it has
// one, else the whole text. A query or fragment never decides.
[[nodiscard]] bool isMsiInstallerUrl(const QString &url);
[[nodiscard]] bool isExeInstallerUrl(const QString &url);

// Installers come only over https, or over plain http from a loopback address (the dev backend).
[[nodiscard]] bool isAcceptedInstallerUrl(const QUrl &url);

// The PowerShell script that waits for this process to end, runs msiexec on the installer and starts
// the application again. It takes every path as a parameter, so no path is ever parsed as code.
// UTF-8 with a byte-order mark (Windows PowerShell reads BOM-less scripts in the ANSI code page) and
// CR LF line ends.
[[nodiscard]] QByteArray msiInstallScript();

struct MsiInstallPaths {
    QString script;
    QString installer;
    QString log;
    QString application; // the executable this process really runs from
    qint64 processId = 0;
};

// PowerShell's arguments (after its own path) that run the script hidden with those paths.
[[nodiscard]] std::vector<std::string> msiInstallArguments(const MsiInstallPaths &paths);

} // namespace lumo
