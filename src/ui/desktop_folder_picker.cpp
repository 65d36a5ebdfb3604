#include "ui/desktop_folder_picker.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace lumo {

std::optional<std::string> DesktopFolderPicker::pickFolder(const std::string &title)
{
    const QString folder = QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(title));
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder.toStdString();
}

std::optional<std::string> DesktopFolderPicker::pickFile(const std::string &title)
{
    const QString file = QFileDialog::getOpenFileName(nullptr, QString::fromStdString(title));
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
