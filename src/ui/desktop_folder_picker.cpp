#include "ui/desktop_folder_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace lumo {

namespace {

// Never the process's working directory: received files are kept under Downloads, and a file to
// send is most likely somewhere in the home folder.
QString receivedFilesStart()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return !downloads.isEmpty() && QDir(downloads).exists() ? downloads : QDir::homePath();
}

} // namespace

std::optional<std::string> DesktopFolderPicker::pickFolder(const std::string &title)
{
    const QString folder =
        QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(title), receivedFilesStart());
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder.toStdString();
}

std::optional<std::string> DesktopFolderPicker::pickFile(const std::string &title)
{
    const QString file = QFileDialog::getOpenFileName(nullptr, QString::fromStdString(title), QDir::homePath());
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return file.toStdString();
}

std::optional<std::string> DesktopFolderPicker::downloadsFolder() const
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder.toStdString();
}

} // namespace lumo
